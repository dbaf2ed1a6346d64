#include "gui/app/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gui/app/version.hpp"
#include "app_working_dir.hpp"
#include "fake_link.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using platform::gui::FakeGuiContext;
using platform::gui::ROOT_VIEWPORT;
using platform::gui::ViewportCommand;

constexpr platform::gui::ViewportId kOther = 42;

class Pacer : public ::testing::Test {
protected:
    platform::FakeClock clock;
    FakeGuiContext ctx{clock};
    FramePacer pacer;
    // One call for ROOT_VIEWPORT; returns how long it slept.
    platform::Duration pace(bool uncapped = false, bool* forced = nullptr) {
        const auto t = clock.now();
        const bool f = pacer.pace(ctx, uncapped);
        if (forced) *forced = f;
        return clock.now() - t;
    }
};

TEST_F(Pacer, CapsEachWindowAt16Ms) {
    EXPECT_EQ(pace(), 0ns) << "first call creates the entry";
    struct Case {
        platform::Duration gap;
        bool uncapped;
        platform::Duration sleep;
    } cases[] = {
        {500us, false, 0ns},  {1ms, false, 0ns},       {1ms + 1ns, false, 15ms - 1ns},
        {5ms, false, 11ms},   {5ms, true, 0ns},        {16ms - 1ns, false, 1ns},
        {16ms, false, 0ns},   {40ms, false, 0ns},
    };
    for (const Case& c : cases) {
        clock.advance(c.gap);
        EXPECT_EQ(pace(c.uncapped), c.sleep) << c.gap.count();
        // A counted frame moves the entry to now: the next gap starts here.
        clock.advance(20ms);
        pace();
    }
}

TEST_F(Pacer, GapsUnder1MsAreNotCounted) {
    pace();
    clock.advance(500us);
    pace();
    clock.advance(4500us);
    EXPECT_EQ(pace(), 11ms) << "measured from the first call's instant";
}

TEST_F(Pacer, LongPauseArmsABurstOfTenRepaintsForAnyWindow) {
    pace();
    clock.advance(1500ms);
    bool forced = true;
    pace(false, &forced);
    EXPECT_FALSE(forced) << "exactly 1.5 s does not arm it";
    clock.advance(1600ms);
    int forced_count = 0;
    for (int i = 0; i < 12; ++i) {
        ctx.clear_records();
        clock.advance(20ms);
        if (i % 2 == 1) {
            // The other window's frames use the same burst.
            FakeGuiContext other(clock);
            other.infos[kOther] = {};
            bool f = false;
            other.show_viewport_immediate(kOther, {}, [&](platform::gui::GuiContext& c) { f = pacer.pace(c, false); });
            forced_count += f;
            if (f) {
                ASSERT_EQ(other.repaints().size(), 1u);
                EXPECT_EQ(other.repaints()[0].id, kOther);
            }
        } else {
            pace(false, &forced);
            forced_count += forced;
            EXPECT_EQ(ctx.repaints().size(), forced ? 1u : 0u);
        }
    }
    EXPECT_EQ(forced_count, 10);
}

class Frame : public testsupport::AppWorkingDir {
protected:
    std::vector<std::string> run_frame() {
        std::vector<std::string> steps;
        update_frame(app, ctx, links.launch(), pacer, [&](std::string_view s) { steps.emplace_back(s); });
        return steps;
    }
    App app;
    FakeGuiContext ctx{clock_};
    FramePacer pacer;
    testsupport::FakeLinks links;
};

// Where each step ran in one frame's list, -1 where it did not run.
int position(const std::vector<std::string>& steps, const std::string& step) {
    const auto it = std::find(steps.begin(), steps.end(), step);
    return it == steps.end() ? -1 : static_cast<int>(it - steps.begin());
}

// The orders one step's work depends on, not the whole list: the first of
// each pair hands the second what it needs in the same frame.
TEST_F(Frame, StepsRunAfterTheStepsTheyBuildOnAndTheDrainOnlyWithALink) {
    const std::vector<std::string> drain = {"drain_radio_events", "apply_link_status", "refresh_eibi_lists",
                                            "repaint_drained_views"};
    const std::pair<const char*, const char*> orders[] = {
        // A knob turn leaves for the radio in the frame it came.
        {"handle_knob_events", "send_pending_frequency"},
        // The status texts and the frequency the drain took.
        {"drain_radio_events", "apply_link_status"},
        {"drain_radio_events", "refresh_eibi_lists"},
        // Windows draw this frame's values in this frame's colours.
        {"drain_radio_events", "show_top_panel"},
        {"drain_radio_events", "show_floating_windows"},
        {"drain_radio_events", "show_central_panel"},
        // A window showing what the drain changed draws in the same pass.
        {"refresh_eibi_lists", "repaint_drained_views"},
        {"repaint_drained_views", "show_floating_windows"},
        {"apply_theme", "show_top_panel"},
        {"apply_theme", "show_floating_windows"},
        {"apply_theme", "show_central_panel"},
        // The focus is cleared, then each shell marks its own; the raise reads the result.
        {"capture_root_focus", "show_floating_windows"},
        {"show_floating_windows", "raise_windows_on_root_focus"},
        // Space keys only once the bar's widgets said whether a text field holds the keyboard.
        {"show_top_panel", "handle_space_ptt"},
        {"show_central_panel", "handle_space_ptt"},
        // The close noted at the start is carried out at the end, after the
        // dialogs stored their geometry for the save.
        {"capture_root_focus", "handle_root_close"},
        {"show_floating_windows", "handle_root_close"},
        // The windows showing what any step changed are asked for last.
        {"handle_root_close", "repaint_changed_views"},
        {"handle_space_ptt", "repaint_changed_views"},
    };
    const auto check = [&](const std::vector<std::string>& steps, bool linked, const char* name) {
        ASSERT_FALSE(steps.empty()) << name;
        EXPECT_EQ(steps.front(), "pace_frame") << name;
        EXPECT_EQ(steps.back(), "repaint_changed_views") << name;
        for (const auto& s : steps) EXPECT_EQ(std::count(steps.begin(), steps.end(), s), 1) << name << ": " << s;
        const auto drained = [&](const char* step) { return std::count(drain.begin(), drain.end(), step) > 0; };
        for (const auto& [first, second] : orders) {
            if (!linked && (drained(first) || drained(second))) continue;
            EXPECT_GE(position(steps, first), 0) << name << ": " << first;
            EXPECT_LT(position(steps, first), position(steps, second)) << name << ": " << first << " before " << second;
        }
    };

    const auto without = run_frame();
    check(without, false, "without a link");
    for (const auto& s : drain) EXPECT_EQ(position(without, s), -1) << s;

    connect(app, {}, clock_, links.launch());
    links.send_event(0, testsupport::frequency_event(7'000'000));
    const auto with = run_frame();
    check(with, true, "with a link");
    std::vector<std::string> added;
    for (const auto& s : with)
        if (position(without, s) < 0) added.push_back(s);
    EXPECT_EQ(added, drain) << "the drain's three steps, in this order";
    EXPECT_EQ(with.size(), without.size() + drain.size());
    EXPECT_TRUE(app.radio_answered);
    EXPECT_EQ(app.frequency, 7'000'000u);
}

// The bar draws again when what it shows changes, whichever step changed it.
TEST_F(Frame, TheBarAsksForAFrameOnlyWhenItShowsSomethingNew) {
    const auto bar_asked = [&] {
        const auto r = ctx.repaints();
        return std::any_of(r.begin(), r.end(), [](const auto& x) { return x.id == ROOT_VIEWPORT; });
    };
    run_frame();  // its first frame draws anyway
    ctx.clear_records();
    run_frame();
    EXPECT_FALSE(bar_asked());
    app.selected_theme = Theme::Light;  // as the menu window's theme list would
    run_frame();
    EXPECT_TRUE(bar_asked());
    ctx.clear_records();
    app.status_text = "Port occupé";
    run_frame();
    EXPECT_TRUE(bar_asked());
    ctx.clear_records();
    run_frame();
    EXPECT_FALSE(bar_asked());
}

// Listing the cards can wait on the sound system: the first frame never does.
TEST_F(Frame, TheKeyerCardIsChosenInTheFrameAfterTheFirst) {
    AudioDevice codec;
    codec.name = "USB Audio CODEC";
    codec.output = true;
    sound_cards_.ok = true;
    sound_cards_.devices = {codec};
    app = load_quietly();
    int listed = 0;
    ASSERT_TRUE(app.keyer_card_choice);
    const AudioDeviceSource cards = app.keyer_card_choice;
    app.keyer_card_choice = [&] { return ++listed, cards(); };
    EXPECT_EQ(app.keyer.card_status, "Recherche...");

    run_frame();
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(app.keyer.card_status, "Recherche...");
    const auto repaints = ctx.repaints();
    EXPECT_TRUE(std::any_of(repaints.begin(), repaints.end(), [](const auto& r) { return r.id == ROOT_VIEWPORT; }))
        << "the next frame is asked for";
    run_frame();
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(app.keyer.card_status, "Auto (Icom) : USB Audio CODEC");
    run_frame();
    EXPECT_EQ(listed, 1) << "once";
}

TEST_F(Frame, UpdateRestoresTheBarAndSetsItsTitle) {
    set_app_version();
    ctx.infos[ROOT_VIEWPORT].minimized = true;
    app.language.translations["fr"]["window_title"] = "Quorvan";
    update(app, ctx);
    ASSERT_GE(ctx.commands.size(), 3u);
    EXPECT_EQ(ctx.commands[0].cmd, ViewportCommand::minimized(false));
    EXPECT_EQ(ctx.commands[1].cmd, ViewportCommand::focus());
    EXPECT_EQ(ctx.commands[2].cmd, ViewportCommand::set_title("Quorvan - v18.0.9"));
    ctx.commands.clear();
    ctx.infos[ROOT_VIEWPORT].minimized.reset();
    app.language.active_language = "en";
    update(app, ctx);
    ASSERT_EQ(ctx.commands.size(), 1u) << "no report of minimised: nothing to restore";
    EXPECT_EQ(ctx.commands[0].cmd, ViewportCommand::set_title("window_title - v18.0.9"));
}

TEST_F(Frame, CloseRequestSavesAndDisconnects) {
    connect(app, {}, clock_, links.launch());
    ASSERT_NE(links.started(0), nullptr);
    app.transmitting = true;
    ctx.infos[ROOT_VIEWPORT].close_requested = true;
    run_frame();
    EXPECT_FALSE(app.link_running);
    const auto cmds = links.commands(0);
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[cmds.size() - 2], RadioCommand::with_switch(RadioCommand::Tag::SetPtt, false));
    EXPECT_EQ(cmds.back(), RadioCommand::plain(RadioCommand::Tag::Shutdown));
}

}  // namespace
}  // namespace quorvan
