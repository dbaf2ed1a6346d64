// The bands window drawn in a bare ImGui context and clicked: band buttons,
// tabs, memories, the EiBi page with its search and download, and the
// probable stations with their web-search buttons.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_working_dir.hpp"
#include "command_tap.hpp"
#include "database/eibi_download.hpp"
#include "gui/view/bands_window.hpp"
#include "headless_window.hpp"
#include "http_server.hpp"
#include "imgui_id_path.hpp"
#include "imgui_internal.h"
#include "platform/gui/fake_context.hpp"
#include "sqlite3_tool.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;
using platform::gui::FakeGuiContext;

using Child = testsupport::ChildWindow;
using Step = testsupport::IdStep;

// Draws the bands window over a real App, reads back the text it drew and clicks items by their
// ImGui id. A test sets fields of app, then compares app and the recorded commands after a click.
// Finding an item draws a frame too, so the window's code runs more often than a test calls
// frame().
class BandsWindow : public testsupport::AppWorkingDir {
protected:
    static constexpr ImVec2 kSize{420, 900};

    void SetUp() override {
        AppWorkingDir::SetUp();
        app = load_quietly();
        app.memory_list.clear();
        app.eibi_search_results.clear();
        app.eibi_nearby.clear();
        commands.attach(app, true);
        frame();
    }
    // One frame; returns the text it drew.
    std::string frame() { return window.frame(); }
    // Found within a frame of the window, after its contents.
    ImGuiID item_id(std::initializer_list<Step> path, const char* label) {
        ImGuiID id = 0;
        probe = [&] { id = testsupport::id_along(path, label); };
        frame();
        // The lambda holds id, path and label by reference, so it has to go before this call
        // returns; a later frame would otherwise write to a dead local.
        probe = nullptr;
        return id;
    }
    std::optional<ImVec2> locate(ImGuiID id) { return window.locate(id, 10, 6); }
    void click(ImVec2 p) { window.click(p); }
    void click_item(std::initializer_list<Step> path, const char* label) {
        const auto at = locate(item_id(path, label));
        // A failed ASSERT leaves this helper, not the test that called it: the click is skipped
        // and the test's own expectations still run.
        ASSERT_TRUE(at) << label;
        click(*at);
    }
    void key(ImGuiKey k) {
        ImGui::GetIO().AddKeyEvent(k, true);
        frame();
        ImGui::GetIO().AddKeyEvent(k, false);
        frame();
    }
    void add_stations(const std::vector<std::pair<std::uint64_t, std::string>>& rows) {
        std::string sql;
        for (const auto& [hz, name] : rows)
            sql += "INSERT INTO eibi (frequency, station, time, language, target) VALUES (" + std::to_string(hz) +
                   ", '" + name + "', '0000-2400', 'E', 'Eu');";
        testsupport::sqlite3_script(sql);
    }
    static std::vector<std::uint64_t> frequencies(const EibiList& list) {
        std::vector<std::uint64_t> out;
        for (const EibiStation& s : list) out.push_back(s.frequency);
        return out;
    }
    static MemoryEntry memory(std::int32_t id, std::string category, std::string name, std::uint64_t hz) {
        MemoryEntry m;
        m.id = id;
        m.category = std::move(category);
        m.name = std::move(name);
        m.frequency = hz;
        m.mode = OperatingMode::Usb;
        m.is_data = true;
        m.filter = 2;
        m.preamp = 1;
        return m;
    }

    // ctx is built on the base class's clock_, so a test that sets that clock sets the time the
    // window shows. Members are destroyed in reverse order: window, whose callback uses app, ctx
    // and probe, goes first, and commands goes before the app it is attached to.
    FakeGuiContext ctx{clock_};
    App app;
    testsupport::CommandTap commands;
    std::function<void()> probe;
    testsupport::HeadlessWindow window{kSize, [this] {
                                           draw_bands_window(app, ctx);
                                           if (probe) probe();
                                       }};
};

const std::initializer_list<Step> kPages = {Child{"bands_pages"}};

TEST_F(BandsWindow, ThirtyMetresButtonTunesInCwAndSends) {
    app.frequency = app.frequency_a = 14'074'000;
    const std::string log = frame();
    EXPECT_NE(log.find(tr(app.language, "lbl_radioamateur_hf")), std::string::npos);
    EXPECT_EQ(log.find(tr(app.language, "lbl_radioamateur_vhf_uhf")), std::string::npos);  // IC-7300: no row 3
    // sent() hands over what was recorded and empties the record; calling it here drops earlier
    // commands, so the comparison below sees the click's alone.
    commands.sent();
    click_item({Child{"bands_pages"}, "30m"}, "##toggle");
    EXPECT_EQ(app.frequency, 10'100'000u);
    EXPECT_EQ(app.mode, OperatingMode::Cw);
    EXPECT_EQ(commands.sent(), (std::vector<RadioCommand>{RadioCommand::set_frequency(10'100'000),
                                                           RadioCommand::set_mode(OperatingMode::Cw, app.filter),
                                                           RadioCommand::with_switch(Tag::SetDataMode, false)}));
}

TEST_F(BandsWindow, TabMarkerAndVhfRowFollowTheRadio) {
    app.frequency = 145'500'000;
    std::string log = frame();
    const std::string vhf = tr(app.language, "lbl_radioamateur_vhf_uhf");
    EXPECT_EQ(log.find("★"), std::string::npos);
    EXPECT_EQ(log.find(vhf), std::string::npos);
    app.selected_radio = RadioModel::Ic9700;
    log = frame();
    EXPECT_NE(log.find("★"), std::string::npos);
    EXPECT_NE(log.find(vhf), std::string::npos);
}

TEST_F(BandsWindow, MemoriesGroupedInByteOrderAndEqualNamesKeptApart) {
    // Category b comes first in the list, so the order on screen has to come from the grouping:
    // 'A' is 0x41, 'a' 0x61 and 'b' 0x62, and A and a stay two separate groups.
    app.memory_list = {memory(7, "b", "Same", 7'100'000), memory(8, "A", "Same", 7'200'000),
                       memory(9, "a", "%s%n##x", 7'300'000), memory(10, "A", "Same", 7'400'000)};
    app.right_panel_tab = 1;
    const std::string log = frame();
    const auto a_upper = log.find("\nA\n"), a_lower = log.find("\na\n"), b = log.find("\nb\n");
    ASSERT_NE(a_upper, std::string::npos);
    EXPECT_LT(a_upper, a_lower);
    EXPECT_LT(a_lower, b);
    // The name must appear as typed: used as a format string, its %s and %n would be interpreted,
    // and used as an ImGui label it would be cut at ##.
    EXPECT_NE(log.find("%s%n##x"), std::string::npos);
    EXPECT_NE(log.find("07.400"), std::string::npos);
    commands.sent();
    // The second "Same" of category A: list index 3, id 10.
    click_item({Child{"bands_pages"}, 3, 10}, "##row");
    // Ids 8 and 10 share category and name; 7'200'000 here would mean that the click had reached
    // the first of them.
    EXPECT_EQ(app.frequency, 7'400'000u);
    EXPECT_EQ(app.mode, OperatingMode::Usb);
    EXPECT_TRUE(app.is_data_mode);
    EXPECT_EQ(app.filter, 2);
    EXPECT_EQ(app.preamp, 1);
    const auto sent = commands.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], RadioCommand::set_frequency(7'400'000));
    EXPECT_EQ(sent[3], RadioCommand::with_value(Tag::SetPreamp, 1));
}

TEST_F(BandsWindow, SearchRunsOnEnterAndOnTheButtonOnly) {
    // The rows sit on the edges of two searches. An empty text at 7'100'000 reaches 100'000 Hz
    // either way, so 7'200'000 is in and 7'200'001 is out; the text 9410 is taken as kHz and
    // reaches 10'000 Hz either way, from 9'400'000 to 9'420'000, both included.
    add_stations({{9'399'999, "Below"}, {9'400'000, "Low"}, {9'420'000, "High"}, {9'420'001, "Above"},
                  {7'000'000, "Far"}, {7'100'000, "Near"}, {7'200'000, "Edge"}, {7'200'001, "Out"}});
    app.frequency = 7'100'000;
    app.right_panel_tab = 2;
    frame();
    const ImGuiID field = item_id(kPages, "##eibi_search");
    const auto at = locate(field);
    ASSERT_TRUE(at);
    click(*at);
    key(ImGuiKey_Enter);
    EXPECT_EQ(frequencies(app.eibi_search_results), (std::vector<std::uint64_t>{7'000'000, 7'100'000, 7'200'000}));
    click(*at);
    ImGui::GetIO().AddInputCharactersUTF8("9410");
    frame();
    frame();
    EXPECT_EQ(app.eibi_search_text, "9410");
    EXPECT_EQ(app.eibi_search_results.size(), 3u);  // typing alone runs nothing
    key(ImGuiKey_Enter);
    EXPECT_EQ(frequencies(app.eibi_search_results), (std::vector<std::uint64_t>{9'400'000, 9'420'000}));
    app.eibi_search_text = "Near";
    click_item(kPages, "🔍");
    EXPECT_EQ(frequencies(app.eibi_search_results), (std::vector<std::uint64_t>{7'100'000}));
}

TEST_F(BandsWindow, EibiRowTunesInAm) {
    // Two identical rows come before the one clicked, so ids made from a row's content would
    // clash; the path uses the list index, 2 for the third row.
    app.eibi_search_results = {{9'410'000, "BBC", "0000-2400", "E", "Eu"}, {9'410'000, "BBC", "0000-2400", "E", "Eu"},
                               {7'465'000, "Radio Tirana", "1900-2000", "E", "NAm"}};
    app.right_panel_tab = 2;
    app.filter = 3;
    app.is_data_mode = true;
    commands.sent();
    click_item({Child{"bands_pages"}, 2}, "##row");
    EXPECT_EQ(app.frequency, 7'465'000u);
    EXPECT_EQ(app.mode, OperatingMode::Am);
    // Filter 3 and data mode on were set before the click and both go out unchanged with the new
    // mode.
    EXPECT_EQ(commands.sent(), (std::vector<RadioCommand>{RadioCommand::set_frequency(7'465'000),
                                                           RadioCommand::set_mode(OperatingMode::Am, 3),
                                                           RadioCommand::with_switch(Tag::SetDataMode, true)}));
}

TEST_F(BandsWindow, ProbableStationsAndTheirWebSearch) {
    // Whole days leave the time of day at zero, so the 19 hours and 30 minutes added are the 19:30
    // the window shows. That lies inside 1900-2000 and outside 0000-0100, which is why both the
    // filled and the empty mark are expected below.
    clock_.set_utc(platform::UtcTime{} + std::chrono::hours(24 * 20000 + 19) + std::chrono::minutes(30));
    app.frequency = 7'465'000;
    // Memories count as near up to 2'000 Hz away: 7'467'000 - 7'465'000 is exactly that and is
    // shown, one hertz more is not.
    app.memory_list = {memory(3, "SWL", "Radio Tirana", 7'467'000), memory(4, "SWL", "Too far", 7'467'001)};
    app.eibi_nearby = {{7'465'000, "Radio Tirana", "1900-2000", "E", "NAm"},
                       {7'466'000, "Radio Tirana", "0000-0100", "E", "NAm"}};
    const std::string log = frame();
    EXPECT_NE(log.find("(UTC 19:30)"), std::string::npos) << log;
    EXPECT_NE(log.find("★ MEM"), std::string::npos);
    EXPECT_EQ(log.find("Too far"), std::string::npos);
    EXPECT_NE(log.find("●"), std::string::npos);
    EXPECT_NE(log.find("○"), std::string::npos);
    const std::uint64_t before = app.frequency;
    // The second station row's button: same name as the first, its own id.
    click_item({Child{"probable_stations"}, "eibi", 1}, "ℹ");
    // The search names the row's own frequency, 7'466'000 Hz as 7466 kHz, not the 7465 the radio
    // is tuned to, and spaces become plus signs.
    EXPECT_EQ(ctx.opened_urls, (std::vector<std::string>{"https://www.google.com/search?q=Radio+Tirana+7466+kHz"}));
    ctx.opened_urls.clear();
    click_item({Child{"probable_stations"}, "eibi", 0}, "ℹ");
    EXPECT_EQ(ctx.opened_urls, (std::vector<std::string>{"https://www.google.com/search?q=Radio+Tirana+7465+kHz"}));
    EXPECT_EQ(app.frequency, before);
    click_item({Child{"probable_stations"}, "mem", 0, 3}, "##row");
    EXPECT_EQ(app.frequency, 7'467'000u);
    EXPECT_EQ(app.preamp, 1);
}

TEST_F(BandsWindow, NothingNearShowsTheEmptyText) {
    app.frequency = 1'000'000;
    const std::string log = frame();
    EXPECT_NE(log.find(tr(app.language, "status_no_stations")), std::string::npos);
}

TEST_F(BandsWindow, DownloadShowsTheTextsGivesTheButtonBackAndRefreshes) {
    testsupport::LoopbackHttpServer server(testsupport::HttpReply{
        .body = "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62\n"
                "14070;0000-2400;;X;%s%n##x;E;Eu\n14075;0000-2400;;X;Second;E;Eu\n"});
    app.eibi_download_options.base_address = server.base_address();
    app.frequency = 14'074'000;
    app.right_panel_tab = 2;
    const std::string label = std::string("📥 ") + tr(app.language, "btn_download");
    click_item(kPages, label.c_str());
    ASSERT_TRUE(app.download_status_receiver);
    // The run repaints this window after each text.
    for (int i = 0; i < 500 && app.download_status_receiver; ++i) {
        // At most 500 rounds of 10 ms, so about 5 s of sleeping before the checks below fail;
        // drawing the frame lets the window take the next text from the run.
        std::this_thread::sleep_for(10ms);
        frame();
    }
    EXPECT_FALSE(app.download_status_receiver);
    EXPECT_FALSE(app.eibi_download);
    EXPECT_EQ(app.download_status_texts,
              (std::vector<std::string>{kEibiStatusDownloading, kEibiStatusImporting, eibi_success_text(2)}));
    EXPECT_EQ(ctx.repaints().size() >= 3, true);
    EXPECT_EQ(frequencies(app.eibi_search_results), (std::vector<std::uint64_t>{14'070'000, 14'075'000}));
    // The two lists reach differently far from 14'074'000: the search takes in both stations,
    // while the nearby list keeps the one 1'000 Hz away and leaves out the one 4'000 Hz away.
    EXPECT_EQ(frequencies(app.eibi_nearby), (std::vector<std::uint64_t>{14'075'000}));
    const std::string log = frame();
    EXPECT_NE(log.find(label), std::string::npos);
    EXPECT_NE(log.find(eibi_success_text(2)), std::string::npos);
    EXPECT_NE(log.find("%s%n##x"), std::string::npos);
}

TEST_F(BandsWindow, ClosingTheAppDuringADownloadJoinsIt) {
    testsupport::LoopbackHttpServer server(testsupport::HttpReply{.body = "x", .stall = 30s});
    app.eibi_download_options.base_address = server.base_address();
    start_eibi_download(app, ctx.repaint_requester(), ctx.viewport_id());
    while (server.request_lines().empty()) std::this_thread::sleep_for(10ms);
    // The loop above ends once the server has the request, so the download is under way. The inner
    // block then destroys the moved App and the run with it; waiting out the stalled reply would
    // take 30 s, well over the limit.
    const auto t0 = std::chrono::steady_clock::now();
    { App gone = std::move(app); }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

}  // namespace
}  // namespace quorvan
