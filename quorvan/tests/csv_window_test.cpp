// The CSV backups window and what its buttons do to the running App: the
// settings applied after an import, the lists read again, the status line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app_working_dir.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"
#include "gui/app/language.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/dialogs/csv_window.hpp"
#include "gui/view_layout/floating_window_table.hpp"
#include "headless_window.hpp"
#include "imgui_internal.h"
#include "platform/gui/fake_context.hpp"
#include "platform/gui/text.hpp"
#include "sqlite3_tool.hpp"

namespace quorvan {
namespace {

using testsupport::run_sqlite3;

// Every test here starts from an App read out of the test directory's own settings. The base SetUp
// has to finish first, because load_quietly reads what it prepared. The clock_ passed to the
// imports is inherited from the base too.
class CsvApp : public testsupport::AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        app = load_quietly();
    }
    std::string tr_text(const char* key) { return tr(app.language, key); }
    // Looks the prefix up in the App's current language at the moment of the call, so the expected
    // line follows the active language and only the reason after the colon is fixed text.
    std::string error_status(const std::string& why) { return tr_text("status_error") + ": " + why; }

    App app;
};

// The whole text must be one signed decimal number: at most one sign, then digits and nothing
// else. 9223372036854775807 still reads, while one more gives nullopt instead of wrapping to a
// negative number. A blank on either side is refused, not trimmed.
TEST(CsvNumbers, SignedSixtyFourBitFrequencies) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"-5", -5}, {"+9600", 9600}, {"0", 0}, {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt}, {"14.074", std::nullopt}, {"", std::nullopt},
        {"-", std::nullopt}, {"+-1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_i64(c.text), c.value) << c.text;
}

TEST_F(CsvApp, SettingsImportWritesEveryPairThenTheAppTakesThemAsAtStart) {
    // Starts true so that the false checked below can only come from the import.
    app.tx_lock = true;
    // Two rows test the edges of the format: "a;b;c" has a field too many and keeps only its first
    // two, and "dup" comes twice, where the later value wins.
    write_file("settings_backup.csv",
               "key;value\nport_name;/dev/ttyUSB1\nbaud_rate;+9600\nfrequency;-5\ntx_lock;true\na;b;c\n"
               "dup;1\ndup;2\n");
    import_settings_csv(app, clock_);
    EXPECT_EQ(app.csv_status, tr_text("status_settings_imported"));
    // Read back from the store, not from the App: the values are kept as the text of the file,
    // even where the App makes something else of them. "-5" stays "-5" here, while app.frequency
    // ends at 30000.
    const SettingsMap stored = load_settings();
    const std::pair<const char*, const char*> rows[] = {{"port_name", "/dev/ttyUSB1"}, {"baud_rate", "+9600"},
                                                        {"frequency", "-5"},          {"tx_lock", "true"},
                                                        {"a", "b"},                   {"dup", "2"}};
    for (const auto& [key, value] : rows) EXPECT_EQ(stored.at(key), value) << key;
    EXPECT_EQ(app.port_name, "/dev/ttyUSB1");
    // The leading plus is accepted, so "+9600" becomes 9600. For the lock only "1" counts as on,
    // which is why "true" switches it off.
    EXPECT_EQ(app.baud_rate, 9600u);
    EXPECT_EQ(app.frequency, 30'000u);
    EXPECT_FALSE(app.tx_lock);

    // A value that does not read takes its default, as the next start would show it.
    write_file("settings_backup.csv", "key;value\nbaud_rate; 9600\nfrequency;14.074\ntx_lock;1\n");
    import_settings_csv(app, clock_);
    // The blank before 9600 makes the number unreadable, so the rate falls back to 115200 and does
    // not stay at the 9600 of the first import.
    EXPECT_EQ(app.baud_rate, 115200u);
    EXPECT_EQ(app.frequency, 30'000u) << "a frequency that does not read is not tuned";
    EXPECT_TRUE(app.tx_lock);
}

// The restore holds: every imported setting reaches the running App, and the
// next save writes those values, not the ones the App had before.
TEST_F(CsvApp, ARestoredBackupSurvivesTheNextSave) {
    // These values differ from those in the file, so a setting that the import skipped would show
    // up in the checks below.
    app.selected_theme = Theme::Dark;
    app.af_gain = 60;
    app.window_open.fill(true);
    write_file("settings_backup.csv",
               "key;value\nselected_theme;Light\naf_gain;200\nmid_window_width;333\nmid_window_height;600\n"
               "active_language;de\nactive_vfo;1\nfrequency_b;7100000\nmode_b;LSB\nkeyer_label_3;Balise\n"
               "vfo_window_width;10\n");
    import_settings_csv(app, clock_);
    EXPECT_EQ(app.selected_theme, Theme::Light);
    EXPECT_EQ(app.af_gain, 200);
    const auto mid = static_cast<std::size_t>(FloatingWindow::Mid);
    EXPECT_FLOAT_EQ(app.window_geometry[mid].width, 333.0f);
    EXPECT_FLOAT_EQ(app.window_geometry[mid].height, 600.0f);
    EXPECT_FALSE(app.window_open[mid]) << "the open window goes to its restored size";
    // The file asks for a width of 10, which lies below the floor of 460 for this window.
    EXPECT_FLOAT_EQ(app.window_geometry[static_cast<std::size_t>(FloatingWindow::Vfo)].width, 460.0f)
        << "sizes below their floor are raised as at start";
    EXPECT_EQ(app.language.active_language, "de");
    EXPECT_EQ(app.active_vfo, 1);
    // The file gives active_vfo 1 and mode_b LSB, so the B values must be copied into the current
    // state after both have been read.
    EXPECT_EQ(app.mode, OperatingMode::Lsb) << "the current state is the active VFO's";
    EXPECT_EQ(app.keyer.slots[3].label, "Balise");
    // The save writes out what the App holds. If the import had only filled the store, this call
    // would put Dark and 60 back over Light and 200.
    save_settings(app);
    const SettingsMap stored = load_settings();
    EXPECT_EQ(stored.at("selected_theme"), "Light");
    EXPECT_EQ(stored.at("af_gain"), "200");
    EXPECT_EQ(stored.at("mid_window_width"), "333");
    EXPECT_EQ(stored.at("active_language"), "de");
    EXPECT_EQ(stored.at("keyer_label_3"), "Balise");
}

TEST_F(CsvApp, RefusedSettingsFileAppliesNothing) {
    write_file("settings_backup.csv", "key;value\nport_name;/dev/ttyUSB1\nlonely\n");
    // The dump covers the schema and all rows of the database, so comparing it with a later one
    // catches any write, not just a changed port_name.
    const std::string before = run_sqlite3({".dump"}).out;
    const App old = load_quietly();
    import_settings_csv(app, clock_);
    EXPECT_EQ(app.csv_status, error_status("line 3: 1 field(s), 2 needed"));
    EXPECT_EQ(app.port_name, old.port_name);
    EXPECT_EQ(run_sqlite3({".dump"}).out, before);
}

TEST_F(CsvApp, FailuresReadStatusErrorAndTheReason) {
    app.settings_csv_path = app.memories_csv_path = "";
    // One path serves both EiBi cases: the export must refuse to overwrite the database, and the
    // import reads the same binary file and fails because it is not UTF-8 text.
    app.eibi_csv_path = "memories.db";
    const struct {
        std::function<void(App&)> run;
        std::string why;
    } cases[] = {
        {export_settings_csv, "No such file or directory (os error 2)"},
        {[this](App& a) { import_settings_csv(a, clock_); }, "No such file or directory (os error 2)"},
        {export_memories_csv, "No such file or directory (os error 2)"},
        {import_memories_csv, "No such file or directory (os error 2)"},
        {export_eibi_csv, "the target is the station's database memories.db or its journal"},
        {import_eibi_csv, "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        // Cleared before each run, otherwise a case that sets no status could pass on the equal
        // message left by the one before.
        app.csv_status.clear();
        c.run(app);
        EXPECT_EQ(app.csv_status, error_status(c.why));
    }
}

TEST_F(CsvApp, ImportsReadTheListsAgain) {
    write_file("memories_backup.csv", "category;name;frequency;mode\nX;one;7074000;USB\n");
    import_memories_csv(app);
    EXPECT_EQ(app.csv_status, tr_text("status_memories_restored"));
    ASSERT_EQ(app.memory_list.size(), 1u);
    EXPECT_EQ(app.memory_list[0].name, "one");

    // A header alone brings the defaults back at once.
    write_file("memories_backup.csv", "category;name;frequency;mode\n");
    import_memories_csv(app);
    EXPECT_EQ(app.memory_list.size(), 23u);

    // Matches the frequency of the single row imported below, so that row belongs in the nearby
    // list once the import has read it again.
    app.frequency = 7'200'000;
    write_file("eibi_backup.csv", "frequency;station;time;language;target\n7200000;Near;0000-2400;F;Eu\n");
    import_eibi_csv(app);
    EXPECT_EQ(app.csv_status, tr_text("status_eibi_imported"));
    ASSERT_EQ(app.eibi_nearby.size(), 1u);
    EXPECT_EQ(app.eibi_nearby[0].station, "Near");
    EXPECT_EQ(app.eibi_search_results.size(), 1u);

    export_eibi_csv(app);
    EXPECT_EQ(app.csv_status, tr_text("status_eibi_exported"));
    export_memories_csv(app);
    EXPECT_EQ(app.csv_status, tr_text("status_memories_exported"));
    export_settings_csv(app);
    EXPECT_EQ(app.csv_status, tr_text("status_settings_exported"));
}

// The contents drawn alone in a bare ImGui context, clicked with the mouse.
class CsvWindow : public CsvApp {
protected:
    // The window draws its texts through display_text, so labels must take the same path before
    // they are searched for in the frame log or used to find an item.
    std::string shown(const char* key) { return platform::gui::display_text(tr_text(key)); }
    // An item's id depends on the block it sits in as well as its label, which is how equal labels
    // in different blocks are told apart.
    std::optional<ImVec2> locate(const char* block, const std::string& label) {
        return window.locate(window.item_id({block}, label.c_str()));
    }

    // Declared before the window because the drawing lambda uses it. Members are destroyed in
    // reverse order, so the context outlives the window that draws with it.
    platform::gui::FakeGuiContext ctx{clock_};
    testsupport::HeadlessWindow window{{420, 360}, [this] { csv_window_contents(app, ctx); }};
};

TEST_F(CsvWindow, DrawsTheThreeBlocksAndTheWaitingStatus) {
    const std::string log = window.frame();
    for (const char* key : {"lbl_csv_backups_mgmt", "lbl_settings_csv", "lbl_memories_csv", "lbl_eibi_csv",
                            "lbl_file", "btn_export", "btn_import"})
        EXPECT_NE(log.find(shown(key)), std::string::npos) << key;
    EXPECT_NE(log.find(shown("lbl_status") + " : En attente..."), std::string::npos) << log;
}

TEST_F(CsvWindow, ExportClickShowsItsStatusInTheSameFrame) {
    // Several blocks have a button with this label; the block name picks the one for the memories.
    const auto button = locate("memories_block", shown("btn_export"));
    ASSERT_TRUE(button);
    window.click(*button);
    const std::string log = window.frame();
    EXPECT_EQ(app.csv_status, tr_text("status_memories_exported"));
    EXPECT_NE(log.find(shown("lbl_status") + " : " + platform::gui::display_text(app.csv_status)), std::string::npos);
    // The exact byte count pins the whole export: a row more or fewer, or a value one character
    // longer, would change it.
    EXPECT_EQ(read_file("memories_backup.csv").size(), 1734u);
}

TEST_F(CsvWindow, PathFieldEditsTheAppsPath) {
    // ImGui hides the text after "##" but still derives the id from it, so the field is found
    // under a label that is never drawn.
    const auto field = locate("eibi_block", "##" + tr_text("lbl_file"));
    ASSERT_TRUE(field);
    window.click(*field);
    ImGuiIO& io = ImGui::GetIO();
    // The click puts the caret wherever the pointer landed. End moves it behind the last
    // character, so ".old" is appended and not inserted in the middle.
    io.AddKeyEvent(ImGuiKey_End, true);
    window.frame();
    io.AddKeyEvent(ImGuiKey_End, false);
    io.AddInputCharactersUTF8(".old");
    // Queued events trickle in: a frame for the characters, one to draw them.
    window.frame();
    window.frame();
    EXPECT_EQ(app.eibi_csv_path, "eibi_backup.csv.old");
    // The path fields share one label, so this also shows that typing in one block does not reach
    // the path of another.
    EXPECT_EQ(app.settings_csv_path, "settings_backup.csv");
}

}  // namespace
}  // namespace quorvan
