#pragma once
// Translation tables from "languages.json" and the lookup of a key's text.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan {

struct LanguageConfig {
    std::string active_language = "fr";
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> translations;
};

LanguageConfig default_language_config();

// The configuration, or the French error text (open, read/UTF-8, JSON).
struct LanguageLoad {
    std::optional<LanguageConfig> config;
    std::string error;
};
LanguageLoad load_language_file(const std::filesystem::path& path);
// The same rules over the file's bytes.
LanguageLoad parse_language_text(std::string_view text);

// The active language's text for the key, else the key itself; valid while the
// configuration is unchanged (and, for the fall-back, while the key lives).
const char* tr(const LanguageConfig& config, const char* key);
std::string tr(const LanguageConfig& config, const std::string& key);

// The start-up configuration: "languages.json" from the executable's folder,
// else from the working directory, else the defaults. Silent on failure.
LanguageConfig load_startup_language_config(const std::optional<std::filesystem::path>& exe_dir,
                                            const std::filesystem::path& working_dir);

// The folder of the running executable, when it can be found.
std::optional<std::filesystem::path> executable_dir();

// Codes offered by the language row, with their names.
struct LanguageChoice {
    const char* code;
    const char* name;
};
inline constexpr LanguageChoice kLanguageChoices[] = {
    {"fr", "Français"}, {"en", "English"}, {"de", "Deutsch"}, {"it", "Italiano"}, {"ru", "Русский"},
};
// The name of a code; "Français" for any code not offered.
const char* language_name(const std::string& code);

}  // namespace quorvan
