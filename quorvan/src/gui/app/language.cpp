/*
 * Reads a JSON language file into a LanguageConfig and looks up texts in it. The bytes are checked
 * in a fixed order: UTF-8, byte-order mark, JSON syntax, repeated fields, then shape. A failed
 * load gives an error text and no configuration, so a half-filled one never gets out. Start-up
 * drops those errors and moves on to the next place, ending with the defaults, and tr falls back
 * to the key itself when a table or an entry is missing.
 */
#include "gui/app/language.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

using nlohmann::json;

// Thrown for JSON that parses but has the wrong shape. Being separate from json::exception, its
// text goes out as it is, without json_reader_text.
struct ShapeError {
    std::string text;
};

std::string string_member(const json& v, const char* what) {
    if (!v.is_string()) throw ShapeError{std::string("invalid type for `") + what + "`: expected a string"};
    return v.get<std::string>();
}

// The active language needs no table of its own here: tr then returns the keys. One value of the
// wrong type rejects the whole file.
LanguageConfig from_values(const json& active, const json& tables) {
    LanguageConfig cfg;
    cfg.active_language = string_member(active, "active_language");
    if (!tables.is_object()) throw ShapeError{"invalid type for `translations`: expected a map"};
    for (const auto& [code, table] : tables.items()) {
        if (!table.is_object())
            throw ShapeError{"invalid type for `translations." + code + "`: expected a map"};
        auto& out = cfg.translations[code];
        for (const auto& [key, text] : table.items()) {
            const std::string where = "translations." + code + "." + key;
            out[key] = string_member(text, where.c_str());
        }
    }
    return cfg;
}

std::string json_reader_text(const std::string& what) {
    // Drop the library's "[json.exception...] " tag; keep line and column.
    if (!what.empty() && what[0] == '[') {
        // The 2 skips the bracket and the space, so "[tag] parse error" becomes "parse error".
        if (auto end = what.find("] "); end != std::string::npos) return what.substr(end + 2);
    }
    return what;
}

}  // namespace

LanguageConfig default_language_config() { return LanguageConfig{}; }

LanguageLoad load_language_file(const std::filesystem::path& path) {
    LanguageLoad out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        out.error = "Erreur d'ouverture : " + platform::os_error_text(errno);
        return out;
    }
    std::string text;
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. errno
    // is kept before fclose, which may overwrite it.
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        out.error = "Erreur de lecture : " + platform::os_error_text(err);
        return out;
    }
    return parse_language_text(text);
}

LanguageLoad parse_language_text(std::string_view text) {
    LanguageLoad out;
    if (auto bad = platform::invalid_utf8_at(text)) {
        out.error = "Erreur de lecture : invalid UTF-8 sequence at byte " + std::to_string(*bad);
        return out;
    }
    const std::string prefix = "Erreur de désérialisation JSON : ";
    if (text.starts_with("\xEF\xBB\xBF")) {
        // The reader would skip a byte-order mark; the file format does not.
        out.error = prefix + "parse error at line 1, column 1: unexpected byte-order mark";
        return out;
    }
    try {
        // The parsed object holds one value per key, so a repeated field can only be seen while
        // reading. Top-level keys arrive at depth 1: in {"translations": {"fr": {}}}
        // "translations" has depth 1 and "fr" depth 2, so a repeated "fr" is not reported. Nor is
        // a repeated top-level key other than the two fields.
        std::set<std::string> top_keys;
        std::string duplicate;
        json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
                const std::string k = parsed.get<std::string>();
                if (!top_keys.insert(k).second && duplicate.empty() &&
                    (k == "active_language" || k == "translations"))
                    duplicate = k;
            }
            // True keeps the value; the callback only watches and filters nothing.
            return true;
        };
        const json doc = json::parse(text, cb);
        if (!duplicate.empty()) throw ShapeError{"duplicate field `" + duplicate + "`"};
        if (doc.is_object()) {
            if (!doc.contains("active_language")) throw ShapeError{"missing field `active_language`"};
            if (!doc.contains("translations")) throw ShapeError{"missing field `translations`"};
            out.config = from_values(doc.at("active_language"), doc.at("translations"));
        } else if (doc.is_array()) {
            // An array is read by position: ["en", {...}] gives the active language, then the
            // translations.
            if (doc.size() != 2)
                throw ShapeError{"invalid length " + std::to_string(doc.size()) + ", expected 2 elements"};
            out.config = from_values(doc.at(0), doc.at(1));
        } else {
            throw ShapeError{"invalid type: expected a map with `active_language` and `translations`"};
        }
    } catch (const json::exception& e) {
        out.config.reset();
        out.error = prefix + json_reader_text(e.what());
    } catch (const ShapeError& e) {
        out.config.reset();
        out.error = prefix + e.text;
    }
    return out;
}

const char* tr(const LanguageConfig& config, const char* key) {
    // The maps compare with std::less<>, so the key is looked up without building a std::string.
    // The pointer returned belongs to the map.
    if (auto table = config.translations.find(config.active_language); table != config.translations.end()) {
        if (auto it = table->second.find(key); it != table->second.end()) return it->second.c_str();
    }
    return key;
}

// Returns a copy, so the result outlives both the configuration and the key.
std::string tr(const LanguageConfig& config, const std::string& key) { return tr(config, key.c_str()); }

LanguageConfig load_startup_language_config(const std::optional<std::filesystem::path>& exe_dir,
                                            const std::filesystem::path& working_dir) {
    // With an error code, exists reports a failure as false instead of throwing.
    std::error_code ec;
    if (exe_dir) {
        const auto beside = *exe_dir / "languages.json";
        if (std::filesystem::exists(beside, ec)) {
            // A file here that fails to load does not end the search: the working directory is
            // still tried.
            if (auto r = load_language_file(beside); r.config) return std::move(*r.config);
        }
    }
    const auto here = working_dir / "languages.json";
    if (std::filesystem::exists(here, ec)) {
        if (auto r = load_language_file(here); r.config) return std::move(*r.config);
    }
    return default_language_config();
}

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

const char* language_name(const std::string& code) {
    for (const auto& c : kLanguageChoices)
        if (code == c.code) return c.name;
    return "Français";
}

}  // namespace quorvan
