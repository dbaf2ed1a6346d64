// The metering window drawn alone in a bare ImGui context and clicked: which
// meters it shows, what its buttons change and send, and their widths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_tap.hpp"
#include "gui/view/metering_window.hpp"
#include "gui/view/widgets.hpp"
#include "headless_window.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using Tag = RadioCommand::Tag;

// 340 points wide: 300 inside the panel frames (8 of window padding, 12 of frame margin, each side).
class MeteringWindow : public ::testing::Test {
protected:
    static constexpr ImVec2 kSize{340, 620};
    // Draws the window once and returns the log of what was drawn, which the meter tests search
    // for texts.
    std::string frame() { return window.frame(); }
    // Clicks a toggle button by its text; false when it is not on the window.
    bool click(const char* text) {
        // The button is found by an id built from its text and "##toggle", so a changed label or
        // id scheme makes this lookup fail rather than click elsewhere.
        const auto at = window.locate(window.item_id({text}, "##toggle"));
        if (!at) return false;
        window.click(*at);
        return true;
    }
    // Gives 0 when the button is not on the window, so a missing button fails a width check
    // instead of crashing it.
    float width_of(const char* text) {
        const ImGuiID id = window.item_id({text}, "##toggle");
        const auto at = window.locate(id);
        return at ? window.width_at(id, *at) : 0.0f;
    }

    // The order of these members matters: ctx takes clock, and the window's draw function uses app
    // and ctx through this, so window comes last and is destroyed first.
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx{clock};
    App app;
    testsupport::CommandTap commands;
    testsupport::HeadlessWindow window{kSize, [this] { draw_metering_window(app, ctx); }};
};

std::size_t at(const std::string& log, const char* text) { return log.find(text); }

TEST_F(MeteringWindow, ReceivingShowsTheSMeterAlone) {
    app.meters = {120, 107, 60, 60, 100};
    const std::string log = frame();
    EXPECT_NE(at(log, "lbl_audio_in"), std::string::npos) << log;
    EXPECT_NE(at(log, "S9 +0dB"), std::string::npos) << log;
    // The transmit readings are set too, so their absence from the log comes from the receiving
    // state and not from zero values.
    for (const char* tx : {"lbl_audio_out", "SWR", "ALC", "Compression", "50W"})
        EXPECT_EQ(at(log, tx), std::string::npos) << tx << "\n" << log;
    EXPECT_NE(at(log, "lbl_reception"), std::string::npos);
    EXPECT_NE(at(log, "lbl_filter:"), std::string::npos);
}

TEST_F(MeteringWindow, TransmittingShowsTheFourTransmitMetersInOrder) {
    app.transmitting = true;
    app.meters = {120, 107, 60, 60, 100};
    const std::string log = frame();
    EXPECT_EQ(at(log, "lbl_audio_in"), std::string::npos) << log;
    EXPECT_EQ(at(log, "S9"), std::string::npos) << log;
    // Each value follows its own meter's label, so a reading shown under the wrong meter breaks
    // the order: 107 reads 50W, 60 reads 2.0 as SWR but 50% as ALC, and 100 reads 12dB.
    const std::vector<const char*> order{"lbl_audio_out", "50W", "SWR", "2.0", "ALC", "50%", "Compression", "12dB"};
    std::size_t last = 0;
    for (const char* t : order) {
        // The search resumes at the previous match, so a text that appears only earlier in the log
        // does not count.
        const std::size_t p = log.find(t, last);
        ASSERT_NE(p, std::string::npos) << t << " after the ones before it\n" << log;
        last = p;
    }
}

TEST_F(MeteringWindow, FilterOnVfoBSetsItsCopyAndSendsModeThenData) {
    commands.attach(app, true);
    app.active_vfo = 1;
    app.mode = OperatingMode::Lsb;
    ASSERT_TRUE(click("FIL2"));
    EXPECT_EQ(app.filter, 2);
    EXPECT_EQ(app.filter_b, 2);
    // VFO A's copy keeps its starting value, since only the active VFO's copy may follow the
    // click.
    EXPECT_EQ(app.filter_a, 1);
    EXPECT_EQ(app.last_user_action, clock.now());
    // The vector comparison checks order and number as well: one mode command carrying the new
    // filter, then one data-mode command, and nothing else.
    EXPECT_EQ(commands.sent(), (std::vector<RadioCommand>{RadioCommand::set_mode(OperatingMode::Lsb, 2),
                                                          RadioCommand::with_switch(Tag::SetDataMode, false)}));
}

TEST_F(MeteringWindow, PreampWithoutALinkChangesAndStampsButSendsNothing) {
    commands.attach_sender(app);
    // Moving the fake clock first sets the expected stamp three seconds past the clock's start.
    clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(click("AMP1"));
    EXPECT_EQ(app.preamp, 1);
    EXPECT_EQ(app.last_user_action, clock.now());
    EXPECT_TRUE(commands.sent().empty());
}

TEST_F(MeteringWindow, ButtonWidthsFollowTheFrame) {
    // With 300 points inside, three filter buttons share what the label and gaps leave: (300 - 66)
    // / 3 - 2 = 76.
    EXPECT_FLOAT_EQ(width_of("FIL1"), 76);
    EXPECT_FLOAT_EQ(width_of("SLOW"), 76);
    // Two buttons a row: (300 - 6) / 2 - 2 = 145.
    EXPECT_FLOAT_EQ(width_of("btn_nb"), 145);
    EXPECT_FLOAT_EQ(width_of("btn_tuner"), 145);
    EXPECT_FLOAT_EQ(width_of("btn_levels"), 300);
}

TEST_F(MeteringWindow, LevelsButtonTogglesTheLevelsWindowAndSendsNothing) {
    commands.attach(app, true);
    ASSERT_TRUE(click("btn_levels"));
    EXPECT_TRUE(app.show_gains_window);
    ASSERT_TRUE(click("btn_levels"));
    EXPECT_FALSE(app.show_gains_window);
    EXPECT_TRUE(commands.sent().empty());
    // Unlike the filter and preamp buttons, this one must leave the action stamp at its default.
    EXPECT_EQ(app.last_user_action, platform::SteadyTime{});
}

TEST(MeteringWindowNarrow, ButtonsKeepTenPoints) {
    // 90 inside: under 102 and over 30; 20 inside: under 30 too.
    for (const float inner : {90.0f, 20.0f}) {
        platform::FakeClock clock;
        platform::gui::FakeGuiContext ctx{clock};
        App app;
        // The 40 added back is the padding and margin of both sides, 2 * (8 + 12), so inner is the
        // width the buttons share.
        testsupport::HeadlessWindow window{{inner + 40, 620}, [&] { draw_metering_window(app, ctx); }};
        if (inner > 30) {  // else the filter row starts past the window's edge
            const ImGuiID fil = window.item_id({"FIL1"}, "##toggle");
            const auto p = window.locate(fil, 4, 8);
            ASSERT_TRUE(p) << inner;
            // At 90 inside the formula gives (90 - 66) / 3 - 2 = 6, which the minimum raises to
            // 10.
            EXPECT_FLOAT_EQ(window.width_at(fil, *p), 10) << inner;
        }
        const ImGuiID att = window.item_id({"btn_att"}, "##toggle");
        const auto q = window.locate(att, 4, 8);
        ASSERT_TRUE(q) << inner;
        // At 90 inside this is (90 - 6) / 2 - 2 = 40; at 20 it would be 5, so the minimum of 10
        // applies. The two meet at 30, where the formula gives exactly 10.
        EXPECT_FLOAT_EQ(window.width_at(att, *q), inner < 30 ? 10 : (inner - 6) / 2 - 2) << inner;
    }
}

}  // namespace
}  // namespace quorvan
