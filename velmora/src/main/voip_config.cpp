/*
 * Reads, checks and writes the node's JSON configuration. Loading passes the file's text through a
 * strict parser that yields a whole configuration or none; on refusal the defaults are used, a
 * copy of the file is attempted and a status text is set. Saving writes the JSON by hand in a
 * fixed key order, first to a temporary file that then replaces the real one. Unknown keys are
 * accepted on reading but not kept, so the next save drops them.
 */
#include "voip_config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

namespace velmora {

namespace {

using nlohmann::json;

// The order is shared by position with the fields array in read_role and the values array in
// append_role. Moving or adding a key here means changing both, along with their loops' count of
// 5.
constexpr const char* ROLE_KEYS[] = {"local_port", "remote_ip", "remote_port", "selected_input", "selected_output"};
constexpr const char* TOP_KEYS[] = {"active_mode", "server", "client", "allowed_peers"};

template <std::size_t N>
bool is_one_of(const std::string& key, const char* const (&keys)[N]) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

// All five keys must be present and hold strings, so a port written as a bare number refuses the
// role, and with it the whole file.
std::optional<RoleSettings> read_role(const json& obj) {
    if (!obj.is_object()) return std::nullopt;
    std::string* fields[5];
    RoleSettings r;
    fields[0] = &r.local_port;
    fields[1] = &r.remote_ip;
    fields[2] = &r.remote_port;
    fields[3] = &r.selected_input;
    fields[4] = &r.selected_output;
    for (int i = 0; i < 5; ++i) {
        auto it = obj.find(ROLE_KEYS[i]);
        if (it == obj.end() || !it->is_string()) return std::nullopt;
        *fields[i] = it->get<std::string>();
    }
    return r;
}

void append_string(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    // Unsigned matters here: as a negative char, a UTF-8 byte would pass the test below 0x20 and
    // index outside the hex digits.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// The last flag only decides the comma after the closing brace, since JSON allows none before the
// end of the enclosing object.
void append_role(std::string& out, const char* name, const RoleSettings& r, bool last) {
    out += "  \"";
    out += name;
    out += "\": {\n";
    const std::string* values[] = {&r.local_port, &r.remote_ip, &r.remote_port, &r.selected_input, &r.selected_output};
    for (int i = 0; i < 5; ++i) {
        out += "    \"";
        out += ROLE_KEYS[i];
        out += "\": ";
        append_string(out, *values[i]);
        out += i < 4 ? ",\n" : "\n";
    }
    out += last ? "  }\n" : "  },\n";
}

}  // namespace

// The ports mirror each other: the server's local 50003 is the client's remote port, and 50004 the
// reverse, so two nodes on one machine in opposite roles point at each other.
VoipConfig default_voip_config() {
    VoipConfig c;
    c.active_mode = VoipRole::Client;
    c.server = {"50003", "127.0.0.1", "50004", "Default", "Default"};
    c.client = {"50004", "127.0.0.1", "50003", "Default", "Default"};
    return c;
}

std::optional<VoipConfig> parse_voip_config(std::string_view text) {
    // The JSON reader would skip a byte-order mark; the file format refuses it.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        return std::nullopt;

    // The reader keeps the last of repeated keys; the format refuses a known key given twice.
    struct Level {
        bool top = false, role = false;
        std::set<std::string> seen;
    };
    std::vector<Level> stack;
    std::string last_key;
    bool repeated = false;
    // Called by the reader as it goes, with one stack entry for each open object, so the same key
    // in two different objects is not a repeat. It returns true throughout because it only
    // observes; returning false would discard values from the result.
    json::parser_callback_t watch = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start: {
            Level l;
            l.top = stack.empty();
            // Evaluated before the push, so a size of 1 means the new object sits inside the top
            // one, and last_key still holds the key that introduced it.
            l.role = stack.size() == 1 && (last_key == "server" || last_key == "client");
            stack.push_back(std::move(l));
            break;
        }
        case json::parse_event_t::object_end:
            if (!stack.empty()) stack.pop_back();
            break;
        case json::parse_event_t::key: {
            last_key = parsed.get<std::string>();
            if (stack.empty()) break;
            Level& l = stack.back();
            bool known = (l.top && is_one_of(last_key, TOP_KEYS)) || (l.role && is_one_of(last_key, ROLE_KEYS));
            // insert reports false when the key is already in this object's set. Unknown keys
            // never reach it and may repeat.
            if (known && !l.seen.insert(last_key).second) repeated = true;
            break;
        }
        default: break;
        }
        return true;
    };

    json doc;
    try {
        doc = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const std::exception&) {
        return std::nullopt;  // the reader's text is of no use to the user
    }
    if (repeated || !doc.is_object()) return std::nullopt;

    auto mode = doc.find("active_mode");
    if (mode == doc.end() || !mode->is_string()) return std::nullopt;
    VoipConfig c;
    const auto& m = mode->get_ref<const std::string&>();
    if (m == "Server")
        c.active_mode = VoipRole::Server;
    else if (m == "Client")
        c.active_mode = VoipRole::Client;
    else
        return std::nullopt;

    auto server = doc.find("server");
    auto client = doc.find("client");
    if (server == doc.end() || client == doc.end()) return std::nullopt;
    auto s = read_role(*server);
    auto cl = read_role(*client);
    if (!s || !cl) return std::nullopt;
    c.server = std::move(*s);
    c.client = std::move(*cl);
    if (auto peers = doc.find("allowed_peers"); peers != doc.end()) {
        if (!peers->is_string()) return std::nullopt;
        c.allowed_peers = peers->get<std::string>();
    }
    return c;
}

std::string serialize_voip_config(const VoipConfig& config) {
    std::string out = "{\n  \"active_mode\": ";
    append_string(out, config.active_mode == VoipRole::Server ? "Server" : "Client");
    out += ",\n";
    append_role(out, "server", config.server, false);
    // The client block ends the document only when there is no allowed_peers entry to follow it.
    append_role(out, "client", config.client, !config.allowed_peers);
    if (config.allowed_peers) {
        out += "  \"allowed_peers\": ";
        append_string(out, *config.allowed_peers);
        out += "\n";
    }
    out += "}";
    return out;
}

LoadedConfig load_voip_config_keeping_bad(const std::filesystem::path& path) {
    LoadedConfig loaded{default_voip_config(), std::nullopt};
    std::error_code ec;
    // A missing file is a normal first start: defaults, no status. A failed existence check takes
    // the same path, as the error overload returns false.
    if (!std::filesystem::exists(path, ec)) return loaded;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in && !in.bad()) {
        if (auto parsed = parse_voip_config(text)) {
            loaded.config = std::move(*parsed);
            return loaded;
        }
    }
    std::filesystem::path kept = path;
    // Appends to the file name itself, where the / operator would make a child path. An earlier
    // kept copy is overwritten, and the unreadable original stays in place until a save replaces
    // it.
    kept += BAD_CONFIG_SUFFIX;
    const std::string file = path.filename().string();
    if (std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ec))
        loaded.status = "Erreur: " + file + " illisible, gardé sous " + kept.filename().string() +
                        "; valeurs par défaut.";
    else
        loaded.status = "Erreur: " + file + " illisible (copie impossible: " + ec.message() +
                        "); valeurs par défaut.";
    return loaded;
}

VoipConfig load_voip_config(const std::filesystem::path& path) { return load_voip_config_keeping_bad(path).config; }

// Failures are not reported to the caller; the previous file then simply stays as it was.
void save_voip_config(const VoipConfig& config, const std::filesystem::path& path) {
    const std::string text = serialize_voip_config(config);
    std::filesystem::path temp = path;
    // The temporary file sits in the same directory, so the rename stays within one file system
    // and swaps the file in one step. A reader finds the old text or the new, not a half-written
    // mix.
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take only part of the text: if 400 of 700 bytes go out, the next round
        // starts at 400 with 300 left.
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace velmora
