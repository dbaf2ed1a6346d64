// The memory manager: the form's frequency grammar and Hz rule and the row
// texts by table; the form's buttons and a row's delete against a "memories.db"
// of its own, read back with the sqlite3 tool; then the window drawn in a bare
// ImGui context and clicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app_working_dir.hpp"
#include "command_tap.hpp"
#include "headless_window.hpp"
#include "database/memories.hpp"
#include "gui/dialogs/memory_form.hpp"
#include "gui/dialogs/memory_manager_window.hpp"
#include "imgui_internal.h"
#include "platform/gui/fake_context.hpp"
#include "gui/app/language.hpp"
#include "sqlite3_tool.hpp"

namespace quorvan {
namespace {

using testsupport::run_sqlite3;
using testsupport::sqlite3_script;
using Tag = RadioCommand::Tag;
using platform::gui::FakeGuiContext;

// Runs typed text through both steps of the form, the parser and then the Hz rule. An empty result
// doesn't say which step refused, so "nan" and "-5" are checked against the parser alone at the
// end of the next test.
std::optional<std::int64_t> text_hz(const std::string& text) {
    const auto mhz = parse_form_frequency(text);
    return mhz ? form_frequency_hz(*mhz) : std::nullopt;
}

TEST(MemoryForm, FrequencyGrammarAndHz) {
    constexpr auto kInvalid = std::nullopt;
    struct Case {
        const char* text;
        std::optional<std::int64_t> hz;
    };
    // A lone comma counts as the decimal point, so "14,074" is 14.074 MHz, but "1,234.5" with both
    // marks is refused. "-0.0000001" is -0.1 Hz, which would round to zero, yet it stays invalid:
    // the sign counts before rounding. "1e13" MHz is 10^19 Hz, past the largest int64 of about
    // 9.22 * 10^18, while "1e400" already overflows a double.
    const Case cases[] = {
        {"14,074", 14'074'000},
        {"14.074", 14'074'000},
        {".5", 500'000},
        {"14.", 14'000'000},
        {"+7", 7'000'000},
        {"1e1", 10'000'000},
        {"8.000001", 8'000'001},  // nearest Hz, not truncated
        {"1.000001", 1'000'001},
        {"0", 0},
        {"1e-400", 0},  // underflow: zero
        {"1,234.5", kInvalid},
        {" 14.074", kInvalid},
        {"14.074 ", kInvalid},
        {"14.074 MHz", kInvalid},
        {"", kInvalid},
        {".", kInvalid},
        {"1e", kInvalid},
        {"0x10", kInvalid},
        {"-5", kInvalid},
        {"-0.0000001", kInvalid},
        {"nan", kInvalid},
        {"NaN", kInvalid},
        {"inf", kInvalid},
        {"-Infinity", kInvalid},
        {"1e13", kInvalid},
        {"1e400", kInvalid},
        {"9223372036854.775807", kInvalid},  // rounds to 2^63 Hz
    };
    for (const Case& c : cases) EXPECT_EQ(text_hz(c.text), c.hz) << "'" << c.text << "'";
    EXPECT_TRUE(parse_form_frequency("nan")) << "nan parses, it only makes the form invalid";
    EXPECT_TRUE(parse_form_frequency("-5"));
    // The C library's own number grammar takes "nan(1)" as a NaN; the form's grammar is narrower
    // and must refuse it.
    EXPECT_FALSE(parse_form_frequency("nan(1)"));
}

TEST(MemoryForm, EveryWholeHzSurvivesCaptureThenTheHzRule) {
    App app;
    std::int64_t changed = 0, first = 0;
    // A step of 7 shares no factor with 10, so the last digit of hz runs through all ten values
    // while some 8.6 million frequencies are tried, instead of all 60 million.
    for (std::uint64_t hz = 30'000; hz <= 60'000'000; hz += 7) {
        app.frequency = hz;
        capture_memory_form(app);
        // The right side of && runs only on a mismatch, so changed counts the mismatches and first
        // keeps the lowest one. Counting here and checking once after the loop avoids a failure
        // message for each bad value.
        if (text_hz(app.mem_form_frequency_text) != static_cast<std::int64_t>(hz) && changed++ == 0) first = hz;
    }
    EXPECT_EQ(changed, 0) << "first at " << first;
}

// All three texts have to pass: category and name need a character that isn't white space, and the
// frequency has to get through both the parser and the Hz rule.
TEST(MemoryForm, ValidityNeedsTextBesidesWhiteSpace) {
    struct Case {
        const char* category;
        const char* name;
        const char* frequency;
        bool valid;
    };
    // Spaces around a text are fine, as in " SWL ". The blank name is made of a tab, a no-break
    // space and an ideographic space, so a check for ASCII blanks alone would wrongly accept it.
    const Case cases[] = {
        {" SWL ", "x", "7.1", true},
        {"   ", "x", "7.1", false},
        {"SWL", "\t\u00a0\u3000", "7.1", false},
        {"SWL", "", "7.1", false},
        {"SWL", "x", "-5", false},
        {"SWL", "x", "14,074", true},
    };
    for (const Case& c : cases) {
        App app;
        app.mem_form_category = c.category;
        app.mem_form_name = c.name;
        app.mem_form_frequency_text = c.frequency;
        EXPECT_EQ(memory_form_valid(app), c.valid) << c.category << "|" << c.name << "|" << c.frequency;
    }
}

TEST(MemoryList, RowTexts) {
    struct Case {
        std::uint64_t hz;
        const char* text;
    };
    // The MHz part is filled with zeros to three digits and widens when it needs more: 7'100'000
    // gives 007.100, while 1'296'000'000 gives 1296.000.
    for (const Case& c : {Case{14'074'000, "014.074 MHz"}, Case{7'100'000, "007.100 MHz"},
                          Case{145'500'000, "145.500 MHz"}, Case{1'296'000'000, "1296.000 MHz"}})
        EXPECT_EQ(memory_row_frequency_text(c.hz), c.text);
    // is_data shows up as "-D" behind the mode, and a preamp of 0 is still written out as AMP0
    // instead of being dropped.
    MemoryEntry m;
    m.mode = OperatingMode::Usb;
    m.is_data = true;
    m.filter = 1;
    m.preamp = 0;
    EXPECT_EQ(memory_row_settings_text(m), "[USB-D / FIL1 / AMP0]");
    m.mode = OperatingMode::Cw;
    m.is_data = false;
    m.filter = 3;
    m.preamp = 2;
    EXPECT_EQ(memory_row_settings_text(m), "[CW / FIL3 / AMP2]");
}

TEST(MemoryList, CategoriesInByteOrderOnceAndTunedWithin1000Hz) {
    MemoryList list;
    // The space (0x20) sorts before "A" (0x41) and that before "a" (0x61), and "a" comes before
    // the longer "a ". Texts that differ only in case or in spaces are separate categories; the
    // second "b" adds none.
    for (const char* c : {"b", "A", "a", "b", " a", "a "}) {
        MemoryEntry m;
        m.category = c;
        list.push_back(m);
    }
    EXPECT_EQ(memory_categories(list), (std::vector<std::string>{" a", "A", "a", "a ", "b"}));
    // Duplicates fold together only in the category names; both memories filed under "b" are still
    // returned.
    EXPECT_EQ(memories_of_category(list, "b").size(), 2u);
    // The limit of 1000 Hz is inclusive on both sides; one Hz further out no longer counts as
    // tuned.
    EXPECT_TRUE(memory_is_tuned(14'075'000, 14'074'000));
    EXPECT_TRUE(memory_is_tuned(14'073'000, 14'074'000));
    EXPECT_FALSE(memory_is_tuned(14'075'001, 14'074'000));
    EXPECT_FALSE(memory_is_tuned(14'072'999, 14'074'000));
    // The frequencies are unsigned: a plain 0 - 1000 would wrap to a huge distance and miss this
    // match.
    EXPECT_TRUE(memory_is_tuned(0, 1000));
    // Cast to a signed 64-bit number, the maximum would become -1, only 1 Hz from 0, and pass as
    // tuned.
    EXPECT_FALSE(memory_is_tuned(std::numeric_limits<std::uint64_t>::max(), 0));
}

// The form and a row's buttons on a "memories.db" of the test's own.
class MemoryFormDb : public testsupport::AppWorkingDir {
protected:
    // The tests below count on what this load leaves behind: 23 memories with ids up to 23, in
    // four categories. The first memory a test adds therefore gets id 24.
    void SetUp() override { app = load_quietly(); }
    // Every memory of a category, as the sqlite3 tool prints it.
    std::string rows_of(const std::string& where) {
        // quote() prints texts as SQL literals, so leading and trailing spaces can be seen in a
        // comparison. The condition goes into the statement as it stands, so callers quote their
        // own texts.
        return run_sqlite3({"SELECT id, quote(category), quote(name), frequency, mode, is_data, filter, preamp "
                            "FROM memories WHERE " +
                            where + " ORDER BY id;"})
            .out;
    }
    // stoll stops at the newline after the number. If the tool prints nothing it throws, which
    // fails the test.
    std::int64_t count() { return std::stoll(run_sqlite3({"SELECT COUNT(*) FROM memories;"}).out); }
    // Sets just the three texts, as typing would. Mode, data flag, filter and preamp keep what the
    // form held before, so a test that cares about them sets them itself.
    void fill(const char* category, const char* name, const char* mhz) {
        app.mem_form_category = category;
        app.mem_form_name = name;
        app.mem_form_frequency_text = mhz;
    }
    App app;
};

TEST_F(MemoryFormDb, AddStoresTheTextsAsTypedAndEmptiesOnlyNameAndFrequency) {
    fill(" SWL ", "Radio Ocean", "8.000001");
    app.mem_form_mode = OperatingMode::Usb;
    app.mem_form_is_data = true;
    app.mem_form_filter = 2;
    app.mem_form_preamp = 1;
    ASSERT_TRUE(add_memory_form(app));
    // 8.000001 MHz has to arrive as 8000001 Hz, and the spaces around SWL have to reach the table
    // untrimmed.
    EXPECT_EQ(rows_of("category = ' SWL '"), "24|' SWL '|'Radio Ocean'|8000001|USB|1|2|1\n");
    EXPECT_EQ(app.mem_form_category, " SWL ");
    EXPECT_EQ(app.mem_form_name, "");
    EXPECT_EQ(app.mem_form_frequency_text, "");
    EXPECT_EQ(app.mem_form_mode, OperatingMode::Usb);
    EXPECT_TRUE(app.mem_form_is_data);
    EXPECT_EQ(app.mem_form_filter, 2);
    EXPECT_EQ(app.mem_form_preamp, 1);
    EXPECT_FALSE(app.mem_form_editing_id);
    const auto categories = memory_categories(app.memory_list);
    EXPECT_EQ(categories.front(), " SWL ") << "its own section, first in byte order";
    // The four categories from the load plus " SWL ", which would not be a fifth if it were
    // trimmed or merged.
    EXPECT_EQ(categories.size(), 5u);
}

TEST_F(MemoryFormDb, ModifyThenSaveUpdatesThatIdAndReturnsToAddMode) {
    // A copy, not a reference: the form's writes reload app.memory_list, and a reference into the
    // old list would dangle by the time the row is compared.
    const MemoryEntry target = app.memory_list.at(3);
    modify_memory(app, target);
    EXPECT_EQ(app.mem_form_editing_id, target.id);
    EXPECT_EQ(app.mem_form_frequency_text, format_frequency_text(target.frequency));
    app.mem_form_name = "Renamed";
    app.mem_form_frequency_text = "14,074";
    ASSERT_TRUE(save_memory_form(app));
    // Only the name and the frequency differ from the target. The fixed "|0|1|" says that this
    // memory has no data flag and uses filter 1, so a change to the loaded memories can break this
    // line.
    EXPECT_EQ(rows_of("id = " + std::to_string(target.id)),
              std::to_string(target.id) + "|'" + target.category + "'|'Renamed'|14074000|" +
                  operating_mode_text(target.mode) + "|0|1|" + std::to_string(target.preamp) + "\n");
    // Still 23: the save updated the row with the remembered id and inserted none.
    EXPECT_EQ(count(), 23);
    EXPECT_FALSE(app.mem_form_editing_id);
    EXPECT_EQ(app.mem_form_name, "");
    EXPECT_EQ(app.mem_form_category, target.category);
}

TEST_F(MemoryFormDb, CaptureCopiesTheRadioAndStaysInModifyMode) {
    modify_memory(app, app.memory_list.at(0));
    const auto id = app.mem_form_editing_id;
    // Copied before the capture, to show that it leaves the texts the radio knows nothing about,
    // the name and the category, alone.
    const std::string name = app.mem_form_name, category = app.mem_form_category;
    app.frequency = 14'074'000;
    app.mode = OperatingMode::Usb;
    app.is_data_mode = true;
    app.filter = 3;
    app.preamp = 2;
    // A dump of the whole database is compared with a second one at the end, so a change to any
    // row would show, not just one to the memory being modified.
    const std::string before = run_sqlite3({".dump"}).out;
    capture_memory_form(app);
    EXPECT_EQ(app.mem_form_frequency_text, "14.074000");
    EXPECT_EQ(app.mem_form_mode, OperatingMode::Usb);
    EXPECT_TRUE(app.mem_form_is_data);
    EXPECT_EQ(app.mem_form_filter, 3);
    EXPECT_EQ(app.mem_form_preamp, 2);
    EXPECT_EQ(app.mem_form_editing_id, id);
    EXPECT_EQ(app.mem_form_name, name);
    EXPECT_EQ(app.mem_form_category, category);
    cancel_memory_form(app);
    EXPECT_FALSE(app.mem_form_editing_id);
    EXPECT_EQ(app.mem_form_name, "");
    EXPECT_EQ(app.mem_form_frequency_text, "");
    EXPECT_EQ(app.mem_form_mode, OperatingMode::Usb) << "cancel keeps the kind of memory";
    EXPECT_EQ(run_sqlite3({".dump"}).out, before) << "capture and cancel write nothing";
}

TEST_F(MemoryFormDb, CaptureThenAddKeepsEveryHz) {
    fill("Hz", "x", "");
    for (std::uint64_t hz : {8'000'001ull, 30'007ull, 59'999'993ull, 1'296'000'001ull}) {
        app.frequency = hz;
        capture_memory_form(app);
        // A successful add empties the name but keeps the category, so only the name is typed
        // again on each pass; the capture supplies the frequency.
        app.mem_form_name = "x";
        ASSERT_TRUE(add_memory_form(app));
    }
    // The full path from radio to form text to stored row must not lose a single Hz, neither near
    // the low end (30007 is 0.030007 MHz) nor above 1 GHz.
    EXPECT_EQ(run_sqlite3({"SELECT group_concat(frequency, ' ') FROM memories WHERE category = 'Hz';"}).out,
              "8000001 30007 59999993 1296000001\n");
}

TEST_F(MemoryFormDb, AFilterOfFourIsSavedAsFour) {
    // Written straight into the table, so that the value 4 gets into the form from a stored row
    // and not from a choice made there. The form must carry it through unchanged instead of
    // pulling it back to 3.
    sqlite3_script("UPDATE memories SET filter = 4 WHERE id = 5;");
    // The list in app was read before the UPDATE, so it has to be read again for the form to see
    // the 4.
    app.memory_list = init_database();
    const auto it = std::find_if(app.memory_list.begin(), app.memory_list.end(), [](auto& m) { return m.id == 5; });
    // An ASSERT, because the iterator is dereferenced next and end() must not be.
    ASSERT_NE(it, app.memory_list.end());
    modify_memory(app, *it);
    EXPECT_EQ(app.mem_form_filter, 4);
    ASSERT_TRUE(save_memory_form(app));
    EXPECT_EQ(run_sqlite3({"SELECT filter FROM memories WHERE id = 5;"}).out, "4\n");
}

TEST_F(MemoryFormDb, DeletingTheOnlyMemoryBringsBackTheDefaults) {
    sqlite3_script("DELETE FROM memories WHERE id > 1;");
    app.memory_list = init_database();
    ASSERT_EQ(app.memory_list.size(), 1u);
    // Deleting the last row leaves the table empty, and the reload that follows fills it with the
    // 23 defaults again.
    delete_memory_entry(app, 1);
    EXPECT_EQ(app.memory_list.size(), 23u);
    // Ids aren't reused, even after the table was emptied: 23 had been given out, so the defaults
    // now run from 24 to 23 + 23 = 46.
    EXPECT_EQ(run_sqlite3({"SELECT min(id), max(id) FROM memories;"}).out, "24|46\n");
}

TEST_F(MemoryFormDb, CategoriesShowInByteOrder) {
    for (const char* c : {"b", "A", "a"}) {
        fill(c, "x", "7");
        ASSERT_TRUE(add_memory_form(app));
    }
    const auto categories = memory_categories(app.memory_list);
    // Only the first three are compared, so the test also relies on the loaded categories sorting
    // after "b".
    EXPECT_EQ(std::vector<std::string>(categories.begin(), categories.begin() + 3),
              (std::vector<std::string>{"A", "a", "b"}));
}

TEST_F(MemoryFormDb, DeletingTheMemoryBeingModifiedReturnsToAddModeWithItsTexts) {
    const MemoryEntry target = app.memory_list.at(2);
    modify_memory(app, target);
    app.mem_form_name = "typed";
    // Once the row is gone a save would have nothing to update. The form therefore drops the id
    // but keeps the texts, and what was typed can still be added as a new memory.
    delete_memory_entry(app, target.id);
    EXPECT_FALSE(app.mem_form_editing_id);
    EXPECT_EQ(app.mem_form_name, "typed");
    EXPECT_EQ(app.mem_form_frequency_text, format_frequency_text(target.frequency));
    EXPECT_EQ(app.memory_list.size(), 22u);
    ASSERT_TRUE(add_memory_form(app)) << "the kept texts add a new memory";
    // The kept texts get the new id 24, not the id of the deleted memory.
    EXPECT_EQ(rows_of("name = 'typed'").substr(0, 3), "24|");
}

TEST_F(MemoryFormDb, AFailedWriteKeepsTheForm) {
    // Another connection holds the write lock past the busy time-out.
    auto holder = DbConnection::open(kDatabaseFileName);
    ASSERT_TRUE(holder);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. An empty
    // result from execute means that it succeeded.
    ASSERT_EQ(holder->execute("BEGIN IMMEDIATE;"), std::nullopt);
    fill("Locked", "kept", "7.1");
    EXPECT_FALSE(add_memory_form(app));
    // Releases the lock before the sqlite3 tool deletes a row further down, which would otherwise
    // be blocked too.
    holder->execute("ROLLBACK;");
    EXPECT_EQ(app.mem_form_name, "kept");
    EXPECT_EQ(app.mem_form_frequency_text, "7.1");
    EXPECT_EQ(app.memory_list.size(), 23u) << "reloaded all the same";
    EXPECT_EQ(count(), 23);

    // A Save whose memory went away elsewhere changes no row.
    modify_memory(app, app.memory_list.at(0));
    // Done with the tool, behind the app's back: the list and the form still hold a memory that
    // the table has lost.
    sqlite3_script("DELETE FROM memories WHERE id = " + std::to_string(*app.mem_form_editing_id) + ";");
    app.mem_form_name = "kept too";
    EXPECT_FALSE(save_memory_form(app));
    // The form stays in modify mode with its texts, while the list is read again and now holds 22.
    EXPECT_TRUE(app.mem_form_editing_id);
    EXPECT_EQ(app.mem_form_name, "kept too");
    EXPECT_EQ(app.memory_list.size(), 22u);

    // No database at all.
    for (const char* f : {"memories.db", "memories.db-wal", "memories.db-shm"}) std::filesystem::remove(f);
    // SQLite creates a missing file when it may, so removing the database wouldn't make the open
    // fail. A directory of the same name does.
    std::filesystem::create_directory(kDatabaseFileName);
    // Leaves modify mode, which the failed save kept, so that an add is tried next.
    cancel_memory_form(app);
    fill("Gone", "kept", "7.1");
    EXPECT_FALSE(add_memory_form(app));
    EXPECT_EQ(app.mem_form_name, "kept");
    EXPECT_TRUE(app.memory_list.empty());
}

// The window drawn alone in a bare ImGui context and driven with the mouse.
class MemoryManagerWindow : public MemoryFormDb {
protected:
    static constexpr const char* kWindow = "window";  // the headless window's name
    static constexpr ImVec2 kSize{900, 700};

    // The base class loads the app first because the window draws from it. One frame is then
    // drawn, so that the windows exist before a test looks for their items.
    void SetUp() override {
        MemoryFormDb::SetUp();
        window.frame();
    }
    // The ids the window gives its items, worked out as ImGui does.
    static ImGuiID list_window_id() {
        // ImGui calls a child window "parent/name_ID", with the ID as eight hex digits, and hashes
        // that full name into the child's own id. The item hash is seeded with the parent's id,
        // which is the hash of its name.
        const ImGuiID item = ImHashStr("memory_list", 0, ImHashStr(kWindow));
        char name[64];
        std::snprintf(name, sizeof name, "%s/memory_list_%08X", kWindow, item);
        return ImHashStr(name);
    }
    // Follows ImGui's id stack: each hash seeds the next, from the list window through "sections"
    // and the category's bytes to the label. If the window pushes its ids in another order or
    // renames a label, this must change with it.
    static ImGuiID section_id(const std::string& category) {
        const ImGuiID sections = ImHashStr("sections", 0, list_window_id());
        return ImHashStr("##section", 0, ImHashData(category.data(), category.size(), sections));
    }
    static ImGuiID row_item_id(const std::string& category, std::int32_t memory, const char* label) {
        // The memory's id is hashed as its four bytes, as ImGui does for an int. This keeps the
        // rows of two memories with the same name apart.
        return ImHashStr(label, 0, ImHashData(&memory, sizeof memory, section_id(category)));
    }
    bool section_open(const std::string& category) {
        ImGuiWindow* w = ImGui::FindWindowByID(list_window_id());
        // ImGui keeps the open state of a section in its window's storage under the item's id. A
        // section with no entry yet, or a list that hasn't been drawn, counts as closed.
        return w != nullptr && w->StateStorage.GetInt(section_id(category), 0) != 0;
    }
    ImGuiID window_item_id(const char* label) { return ImHashStr(label, 0, ImHashStr(kWindow)); }
    // A point over the item, down one line of the window, or right to left
    // along one row.
    std::optional<ImVec2> locate(ImGuiID id, float x) {
        // Goes from top to bottom in steps of 3, so the hit lies within 3 points of the item's top
        // edge, and an item lower than that could be missed.
        for (float y = 2; y < kSize.y; y += 3)
            if (window.hovers(id, {x, y})) return ImVec2{x, y};
        return std::nullopt;
    }
    std::optional<ImVec2> locate_along(ImGuiID id, float y) {
        // Starts at the right edge, so the rightmost point over the item is the one returned.
        for (float x = kSize.x - 2; x > 0; x -= 3)
            if (window.hovers(id, {x, y})) return ImVec2{x, y};
        return std::nullopt;
    }
    void click(ImVec2 p) { window.click(p); }
    void frame() { window.frame(); }
    void click_fold_button(const char* key) {
        const auto at = locate_along(window_item_id(tr(app.language, key)), header_y());
        // ASSERT leaves just this helper, not the test that called it; the test goes on with its
        // own checks.
        ASSERT_TRUE(at) << key;
        click(*at);
    }
    // The heading's line: the fold buttons' y, found once.
    float header_y() {
        if (!header_y_) {
            const ImGuiID expand = window_item_id(tr(app.language, "btn_expand_all"));
            // The expand button is expected 12 points in from the right edge of the window.
            const auto at = locate(expand, kSize.x - 12);
            // A failed search is stored as 0, so the sweep isn't repeated on each call.
            header_y_ = at ? at->y : 0;
        }
        return *header_y_;
    }

    FakeGuiContext ctx{clock_};
    // The callback reads app and ctx anew on each frame, so what a test changes in app shows in
    // the next one. ctx is declared first and so outlives the window.
    testsupport::HeadlessWindow window{kSize, [this] { draw_memory_manager(app, ctx); }};
    testsupport::CommandTap commands;
    std::optional<float> header_y_;
};

TEST_F(MemoryManagerWindow, ExpandAllOpensEverySectionInTheFrameOfTheClick) {
    const auto categories = memory_categories(app.memory_list);
    ASSERT_EQ(categories.size(), 4u);
    for (const auto& c : categories) EXPECT_FALSE(section_open(c)) << "closed when first seen: " << c;
    click_fold_button("btn_expand_all");
    for (const auto& c : categories) EXPECT_TRUE(section_open(c)) << c;
    // A request left standing would open the section again on each frame, and closing a single one
    // below would have no effect.
    EXPECT_FALSE(app.mem_list_fold_request) << "emptied at the end of the frame";

    // Afterwards one section closes on its own, by its triangle.
    const auto triangle = locate(section_id(categories[0]), 14);
    ASSERT_TRUE(triangle);
    click(*triangle);
    frame();
    EXPECT_FALSE(section_open(categories[0]));
    for (std::size_t i = 1; i < categories.size(); ++i) EXPECT_TRUE(section_open(categories[i]));

    click_fold_button("btn_collapse_all");
    for (const auto& c : categories) EXPECT_FALSE(section_open(c)) << c;
}

TEST_F(MemoryManagerWindow, RowButtonsNeverRecallAndTheRestOfARowDoes) {
    // Two memories of one name, first in byte order so their section shows at the top.
    app.mem_form_mode = OperatingMode::Usb;
    app.mem_form_is_data = true;
    app.mem_form_filter = 2;
    app.mem_form_preamp = 1;
    // "!" (0x21) sorts before digits and letters. The twins get ids 24 and 25 in the order they
    // are added.
    fill("!twins", "Twin", "7.1");
    ASSERT_TRUE(add_memory_form(app));
    fill("!twins", "Twin", "7.2");
    ASSERT_TRUE(add_memory_form(app));
    const std::string category = "!twins";
    click_fold_button("btn_expand_all");
    commands.attach(app, true);
    // Kept to show that the two buttons leave the tuning alone, and to undo the recall later on.
    const std::uint64_t tuned = app.frequency;

    // The row's top edge is found first; its buttons stand lower.
    auto second = locate(row_item_id(category, 25, "##row"), 40);
    ASSERT_TRUE(second);
    // Ten points below the top edge of the row, so that the sweep along this line crosses its
    // buttons.
    second->y += 10;
    const auto modify = locate_along(row_item_id(category, 25, "✏"), second->y);
    ASSERT_TRUE(modify);
    click(*modify);
    EXPECT_EQ(app.mem_form_editing_id, 25);
    EXPECT_EQ(app.mem_form_frequency_text, "7.200000");
    // The buttons lie on the row, whose own click recalls the memory; a click on a button must not
    // reach the row as well.
    EXPECT_TRUE(commands.sent().empty());
    EXPECT_EQ(app.frequency, tuned);

    // Uses the same line as before, so going into modify mode must not move the rows.
    const auto remove = locate_along(row_item_id(category, 25, "🗑"), second->y);
    ASSERT_TRUE(remove);
    click(*remove);
    EXPECT_EQ(run_sqlite3({"SELECT id FROM memories WHERE category = '!twins';"}).out, "24\n")
        << "the second twin goes, the first stays";
    EXPECT_TRUE(commands.sent().empty());
    EXPECT_EQ(app.frequency, tuned);
    EXPECT_FALSE(app.mem_form_editing_id) << "the memory being modified went away";

    const auto first = locate(row_item_id(category, 24, "##row"), 40);
    ASSERT_TRUE(first);
    click(*first);
    EXPECT_EQ(app.frequency, 7'100'000u);
    // The order counts in this comparison: frequency, then mode with filter, then the data switch,
    // then the preamp.
    EXPECT_EQ(commands.sent(), (std::vector<RadioCommand>{RadioCommand::set_frequency(7'100'000),
                                                           RadioCommand::set_mode(OperatingMode::Usb, 2),
                                                           RadioCommand::with_switch(Tag::SetDataMode, true),
                                                           RadioCommand::with_value(Tag::SetPreamp, 1)}));

    // Linked but not answered: the App is tuned, the radio is sent nothing.
    app.radio_answered = false;
    // Set back first, otherwise the frequency would already be 7.1 MHz and the second click would
    // prove nothing.
    app.frequency = tuned;
    click(*first);
    EXPECT_EQ(app.frequency, 7'100'000u);
    // sent() hands over what was gathered since it was last read, so the four commands checked
    // above don't count here.
    EXPECT_TRUE(commands.sent().empty());
}

}  // namespace
}  // namespace quorvan
