/*
 * Checks how interface texts are loaded and looked up: a JSON file yields either a config or an
 * error text, and a lookup that finds nothing gives back the key. The fixture's tests write small
 * files into the working directory and load them by relative name, rewriting the same file between
 * steps. The last test reads the shipped file instead and holds its other tables against the
 * French one.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app_working_dir.hpp"
#include "console_tap.hpp"
#include "gui/app/language.hpp"

namespace quorvan {
namespace {

class Languages : public testsupport::AppWorkingDir {};

const char* kGood = R"({"active_language": "en", "translations": {"en": {"btn_connect": "Connect"}, "fr": {"btn_connect": "Connecter"}}})";

TEST_F(Languages, TrUsesOnlyTheActiveTable) {
    write_file("l.json", kGood);
    LanguageLoad r = load_language_file("l.json");
    ASSERT_TRUE(r.config) << r.error;
    LanguageConfig cfg = *r.config;
    EXPECT_EQ(cfg.active_language, "en");
    EXPECT_STREQ(tr(cfg, "btn_connect"), "Connect");
    EXPECT_STREQ(tr(cfg, "btn_missing"), "btn_missing");
    // Falling back to the key rather than to another language makes a missing table visible on
    // screen.
    cfg.active_language = "ru";  // no ru table: keys, not the French texts
    EXPECT_STREQ(tr(cfg, "btn_connect"), "btn_connect");
    // Codes are compared with case: "EN" does not find the "en" table.
    cfg.active_language = "EN";
    EXPECT_STREQ(tr(cfg, "btn_connect"), "btn_connect");
    EXPECT_EQ(tr(default_language_config(), std::string("lbl_x")), "lbl_x");
    EXPECT_EQ(default_language_config().active_language, "fr");
    EXPECT_STREQ(language_name("it"), "Italiano");
    // Unlike tr, language_name has a French fallback: an unknown code is shown as the default
    // language.
    EXPECT_STREQ(language_name("xx"), "Français");
}

TEST_F(Languages, FileShapesAndTheirErrors) {
    struct Case {
        const char* what;
        std::string text;
        const char* error_prefix;  // nullptr: loads
    };
    const char* json_error = "Erreur de désérialisation JSON : ";
    // The array form gives the members by position, active language first, so exactly two elements
    // load and a third is an error. The byte E9 opens a three-byte UTF-8 sequence that the closing
    // quote cuts short; this is reported as a reading error, before any JSON error.
    const Case cases[] = {
        {"extra member", R"({"x": 1, "translations": {}, "active_language": "de"})", nullptr},
        {"array form", R"(["it", {"it": {"a": "b"}}])", nullptr},
        {"surrounding white space", " \t\r\n{\"active_language\":\"fr\",\"translations\":{}}\n ", nullptr},
        {"no active_language", R"({"translations": {}})", json_error},
        {"duplicate member", R"({"active_language": "fr", "active_language": "en", "translations": {}})", json_error},
        {"byte order mark", "\xEF\xBB\xBF{\"active_language\":\"fr\",\"translations\":{}}", json_error},
        {"not UTF-8", "{\"active_language\":\"fr\xE9\",\"translations\":{}}", "Erreur de lecture : "},
        {"empty", "", json_error},
        {"spaces only", "   ", json_error},
        {"trailing JSON", R"({"active_language":"fr","translations":{}} {})", json_error},
        {"text not a string", R"({"active_language":"fr","translations":{"fr":{"a":1}}})", json_error},
        {"array of three", R"(["fr", {}, 1])", json_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("l.json", c.text);
        LanguageLoad r = load_language_file("l.json");
        if (!c.error_prefix) {
            EXPECT_TRUE(r.config) << r.error;
        } else {
            EXPECT_FALSE(r.config);
            // rfind with position 0 can match only at the start, so 0 means that the error begins
            // with the prefix; the rest of the message is left open.
            EXPECT_EQ(r.error.rfind(c.error_prefix, 0), 0u) << r.error;
        }
    }
    LanguageLoad missing = load_language_file("absent.json");
    EXPECT_FALSE(missing.config);
    EXPECT_EQ(missing.error, "Erreur d'ouverture : No such file or directory (os error 2)");
    write_file("l.json", "{\n  \"active_language\": \"fr\",\n  \"translations\": {\n}");
    EXPECT_NE(load_language_file("l.json").error.find("line 4"), std::string::npos);
}

TEST_F(Languages, StartUpLooksBesideTheExecutableThenHere) {
    std::filesystem::create_directory("exe");
    const std::filesystem::path here = std::filesystem::current_path();
    write_file("languages.json", R"({"active_language":"it","translations":{}})");

    EXPECT_EQ(load_startup_language_config(here / "exe", here).active_language, "it");  // none beside
    write_file("exe/languages.json", "{broken");
    // A broken file beside the executable is passed over like a missing one; the search goes on
    // instead of ending in the defaults.
    EXPECT_EQ(load_startup_language_config(here / "exe", here).active_language, "it");
    write_file("exe/languages.json", R"({"active_language":"ru","translations":{}})");
    EXPECT_EQ(load_startup_language_config(here / "exe", here).active_language, "ru");
    EXPECT_EQ(load_startup_language_config(std::nullopt, here).active_language, "it");

    std::filesystem::remove("languages.json");
    std::filesystem::remove("exe/languages.json");
    // The tap is in place before the load, so that finding no file at all is shown to be silent as
    // well as harmless.
    testsupport::ConsoleTap console(false);
    const LanguageConfig none = load_startup_language_config(here / "exe", here);
    EXPECT_EQ(console.out() + console.err(), "");
    EXPECT_EQ(none.active_language, "fr");
    EXPECT_TRUE(none.translations.empty());
}

TEST(ShippedLanguages, EveryLanguageHasEveryKey) {
    const std::string path = std::string(std::getenv("STATION_SOURCE_DIR")) + "/quorvan/languages.json";
    LanguageLoad r = load_language_file(path);
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->active_language, "fr");
    const auto& fr = r.config->translations.at("fr");
    EXPECT_GT(fr.size(), 50u);
    for (const char* code : {"en", "de", "it", "ru"}) {
        const auto& table = r.config->translations.at(code);
        for (const auto& [key, text] : fr) {
            EXPECT_EQ(table.count(key), 1u) << code << " lacks " << key;
            EXPECT_FALSE(text.empty()) << key;
        }
        // Each French key was found above, so equal sizes also rule out a key that only this table
        // has.
        EXPECT_EQ(table.size(), fr.size()) << code;
    }
}

}  // namespace
}  // namespace quorvan
