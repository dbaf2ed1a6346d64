// The VFO window: its pure rules by table, then the window drawn in a bare
// ImGui context and clicked, and a frequency report through a whole frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "app_working_dir.hpp"
#include "command_tap.hpp"
#include "fake_link.hpp"
#include "gui/app/frame.hpp"
#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/view/vfo_logic.hpp"
#include "gui/view/widgets.hpp"
#include "gui/view_layout/contents_vfo.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/window_contents.hpp"
#include "imgui_internal.h"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;
using platform::gui::FakeGuiContext;
using platform::gui::HeadlessImGui;

// An App with a command channel, in one of the three link states.
enum class Link { None, Running, Answered };
// Link::None attaches no sender at all, Running attaches one while the radio is still silent, and
// Answered also sets radio_answered. The middle state is what tells "a channel exists" from "the
// radio is there".
struct Station {
    explicit Station(Link link) {
        if (link == Link::None) return;
        commands.attach_sender(app);
        app.link_running = true;
        app.radio_answered = link == Link::Answered;
    }
    std::vector<RadioCommand> sent() {
        return commands.sent();
    }
    App app;
    testsupport::CommandTap commands;
};

// The digits are padded to at least eight, and dots_before lists the indexes that get a dot in
// front: {2, 5} makes 07.074.000. The selected index counts from the left and is digits - 1 -
// log10(step), with the logarithm rounded: step 10 on eight digits gives 8 - 1 - 1 = 6.
TEST(VfoDigits, LayoutAndSelectedDigit) {
    constexpr auto kNone = std::nullopt;
    struct Case {
        std::uint64_t hz, step;
        const char* digits;
        std::vector<std::size_t> dots;
        // Empty when the step's power of ten lies left of the first digit: 1 GHz is 10^9, but
        // eight digits reach only 10^7.
        std::optional<std::size_t> selected;
    };
    const Case cases[] = {
        {7'074'000, 10, "07074000", {2, 5}, 6},
        {7'074'000, 1, "07074000", {2, 5}, 7},
        {145'500'000, 1'000'000, "145500000", {3, 6}, 2},
        {1'296'000'000, 1'000'000, "1296000000", {1, 4, 7}, 3},
        {99'999'999, 10'000'000, "99999999", {2, 5}, 0},
        {30'000, 1'000'000'000, "00030000", {2, 5}, kNone},  // off an 8-digit display
        {1'300'000'000, 1'000'000'000, "1300000000", {1, 4, 7}, 0},
        {7'074'000, 0, "07074000", {2, 5}, 7},         // no logarithm: counts as 10^0
        {7'074'000, 4, "07074000", {2, 5}, 6},         // nearest power: 10
        {7'074'000, 3, "07074000", {2, 5}, 7},         // nearest power: 1
        {7'074'000, 2'500, "07074000", {2, 5}, 4},     // log 3.4: 1 kHz
        {7'074'000, std::numeric_limits<std::uint64_t>::max(), "07074000", {2, 5}, kNone},
    };
    for (const Case& c : cases) {
        const DigitLayout l = frequency_digit_layout(c.hz, c.step);
        EXPECT_EQ(l.digits, c.digits) << c.hz;
        EXPECT_EQ(l.dots_before, c.dots) << c.hz;
        EXPECT_EQ(l.selected, c.selected) << c.hz << " step " << c.step;
    }
}

// The way back from a digit to a step: 10^(n - 1 - index), so index 6 of 8 gives 10 Hz. Names
// exist for the powers from 1 Hz to 1 MHz; larger powers, 0 and values such as 5 are "Custom".
TEST(VfoDigits, DigitClickStepAndStepNames) {
    struct Case {
        std::size_t n, index;
        std::uint64_t step;
        const char* name;
    };
    const Case cases[] = {
        {8, 0, 10'000'000, "Custom"}, {8, 6, 10, "10 Hz"},           {8, 7, 1, "1 Hz"},
        {9, 0, 100'000'000, "Custom"}, {9, 2, 1'000'000, "1 MHz"},   {10, 0, 1'000'000'000, "Custom"},
        {10, 3, 1'000'000, "1 MHz"},  {8, 4, 1'000, "1 kHz"},        {8, 3, 10'000, "10 kHz"},
        {8, 2, 100'000, "100 kHz"},   {8, 5, 100, "100 Hz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step_for_digit(c.n, c.index), c.step) << c.n << "/" << c.index;
        EXPECT_STREQ(tuning_step_name(c.step), c.name) << c.step;
    }
    EXPECT_STREQ(tuning_step_name(0), "Custom");
    EXPECT_STREQ(tuning_step_name(5), "Custom");
}

TEST(VfoDigits, SelectedDigitBlinksOnlyWhileHovered) {
    // A cycle lasts half a second: dimmed in its first quarter second, lit from 0.25 on. At 10.76
    // s the phase is 0.26, so the digit is lit.
    const std::pair<double, bool> hovered[] = {{0.0, true}, {0.2, true}, {0.25, false}, {0.49, false},
                                               {0.5, true}, {10.76, false}};
    for (auto [t, dimmed] : hovered) {
        EXPECT_EQ(selected_digit_dimmed(true, t), dimmed) << t;
        EXPECT_FALSE(selected_digit_dimmed(false, t)) << t;
    }
}

// Tuning refreshes the EiBi lists from "memories.db": a directory of its own.
class VfoKnob : public testsupport::AppWorkingDir {
protected:
    // Another name for the fixture's clock, not a second clock.
    platform::FakeClock& clock = clock_;
};

// Five points of travel make one step, and what is left over is carried in knob_travel to the next
// drag. Travel is dx - dy, because screen y grows downwards and dragging up should tune up. The
// rows build on each other, so their order matters.
TEST_F(VfoKnob, DragTravelTurnsIntoWholeSteps) {
    App app;
    // The active VFO's frequency is held twice, live and in its own slot, so a test that starts
    // elsewhere sets both.
    app.frequency = app.frequency_a = 7'074'000;
    app.vfo_step = 100;
    struct Drag {
        float dx, dy;
        std::uint64_t frequency;
        // The remainder keeps its sign: 12 points down are two steps down and -2 left, and 3 more
        // points left then complete another step down.
        float travel;
    };
    const Drag drags[] = {
        {12, 0, 7'074'200, 2},  // two steps, 2 points left over
        {-3, 0, 7'074'200, -1},  // back under one step: nothing tuned
        {0, -5, 7'074'200, 4},   // straight up counts as right: -1 + 5 = 4
        {0, -1, 7'074'300, 0},   // 5 points: one step up
        {0, 12, 7'074'100, -2},  // down tunes down
        {3, 3, 7'074'100, -2},   // right and down cancel out
        {-3, 0, 7'074'000, 0},
    };
    // Summed over all rows, since the knob turns 0.05 per point of travel even when no step is
    // completed; the first row turns it by 0.6.
    float angle = 0;
    for (const Drag& d : drags) {
        apply_knob_drag(app, d.dx, d.dy, clock);
        angle += 0.05f * (d.dx - d.dy);
        EXPECT_EQ(app.frequency, d.frequency) << d.dx << "," << d.dy;
        EXPECT_FLOAT_EQ(app.knob_travel, d.travel) << d.dx << "," << d.dy;
        EXPECT_NEAR(app.knob_angle, angle, 1e-5) << d.dx << "," << d.dy;
    }
    EXPECT_EQ(app.frequency_a, 7'074'000u) << "the active VFO follows";
}

TEST_F(VfoKnob, StopsAtTheRadiosLimitsAndSaturates) {
    struct Case {
        RadioModel radio;
        std::uint64_t start, step;
        float dx;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {RadioModel::Ic7300, 30'000, 1'000'000, -5, 30'000},         // no wrap to the top
        {RadioModel::Ic7300, 500'000, 1'000'000, -10, 30'000},       // clamped, not negative
        {RadioModel::Ic7300, 74'500'000, 1'000'000, 5, 74'800'000},
        {RadioModel::Ic9700, 1'299'000'000, 1'000'000'000, 5, 1'300'000'000},
        {RadioModel::Ic705, 7'000'000, std::numeric_limits<std::uint64_t>::max(), 5, 1'300'000'000},
        {RadioModel::Ic705, 7'000'000, std::numeric_limits<std::uint64_t>::max(), -5, 30'000},
    };
    for (const Case& c : cases) {
        // A new App for each row, so no leftover travel from one case adds to the next.
        App app;
        app.selected_radio = c.radio;
        app.frequency = c.start;
        app.vfo_step = c.step;
        apply_knob_drag(app, c.dx, 0, clock);
        EXPECT_EQ(app.frequency, c.expected) << c.start << " " << c.dx;
    }
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
    // knob_target works in signed 64 bits and knows nothing of the radio's range, so it may go
    // below zero; the clamp comes later. What does not fit is pinned to the nearest end of the
    // type, because a wrapped value would land at the opposite end of the band.
    EXPECT_EQ(knob_target(30'000, -1, 1'000'000), -970'000);
    EXPECT_EQ(knob_target(kHuge, 1, 1), kMax);
    EXPECT_EQ(knob_target(0, kMax, kHuge), kMax);
    EXPECT_EQ(knob_target(0, kMin, kHuge), kMin);
    EXPECT_EQ(knob_target(7'000'000, 3, 10), 7'000'030);
}

TEST_F(VfoKnob, NoMovementOrABadDeltaLeavesEverything) {
    App app;
    const auto before = app.last_user_action;
    apply_knob_drag(app, 0, 0, clock);
    // Right and down by the same amount cancel to zero travel, which counts as no movement at all.
    apply_knob_drag(app, 4, 4, clock);
    // NaN and infinity must be turned away before they are added: once in knob_travel or
    // knob_angle, no later drag could bring back a finite value.
    apply_knob_drag(app, std::numeric_limits<float>::quiet_NaN(), 0, clock);
    apply_knob_drag(app, std::numeric_limits<float>::infinity(), 0, clock);
    EXPECT_EQ(app.knob_angle, 0.0f);
    EXPECT_EQ(app.knob_travel, 0.0f);
    EXPECT_EQ(app.frequency, 14'074'000u);
    EXPECT_EQ(app.last_user_action, before);
}

// Every button in the three link states: the App always changes, the command
// goes only once the radio has answered.
TEST(VfoButtons, ChangeTheAppAlwaysAndSendOnlyWhenAnswered) {
    // Differs from the zero time a new App starts with, so the check on last_user_action cannot
    // pass by accident.
    const auto now = platform::SteadyTime{} + 42s;
    struct Case {
        const char* name;
        std::function<void(App&)> setup;
        std::function<void(App&)> press;
        std::function<void(const App&)> check;
        // What goes out in the answered state only; the other two states must send nothing. LOCK
        // has an empty list because it is never sent to the radio.
        std::vector<RadioCommand> commands;
    };
    const auto sw = [](Tag t, bool on) { return RadioCommand::with_switch(t, on); };
    const Case cases[] = {
        {"activate B",
         [](App& a) {
             // Each stored value of B is set to something the live fields do not hold yet, so a
             // field missed in the switch shows up.
             a.frequency_b = 3'700'000, a.mode_b = OperatingMode::Lsb, a.filter_b = 2, a.is_data_mode_b = true;
         },
         [&](App& a) { activate_vfo(a, 1, now); },
         [](const App& a) {
             EXPECT_EQ(a.active_vfo, 1);
             EXPECT_EQ(a.frequency, 3'700'000u);
             EXPECT_EQ(a.mode, OperatingMode::Lsb);
             EXPECT_EQ(a.filter, 2);
             EXPECT_TRUE(a.is_data_mode);
             EXPECT_EQ(a.frequency_text, "3.700000");
         },
         {RadioCommand::with_value(Tag::SelectVfo, 1)}},
        {"activate A",
         [](App& a) { a.active_vfo = 1, a.frequency_a = 7'074'000, a.mode_a = OperatingMode::Cw; },
         [&](App& a) { activate_vfo(a, 0, now); },
         [](const App& a) {
             EXPECT_EQ(a.active_vfo, 0);
             EXPECT_EQ(a.frequency, 7'074'000u);
             EXPECT_EQ(a.mode, OperatingMode::Cw);
             EXPECT_EQ(a.frequency_text, "7.074000");
         },
         {RadioCommand::with_value(Tag::SelectVfo, 0)}},
        {"A / B",
         [](App& a) { a.frequency_a = 7'074'000, a.frequency_b = 10'136'000, a.mode_b = OperatingMode::Fm; },
         [&](App& a) { exchange_vfo(a, now); },
         [](const App& a) {
             // The exchange just makes the other VFO active and loads its stored values into the
             // live fields.
             EXPECT_EQ(a.active_vfo, 1);
             EXPECT_EQ(a.frequency, 10'136'000u);
             EXPECT_EQ(a.mode, OperatingMode::Fm);
             EXPECT_EQ(a.frequency_text, "10.136000");
             EXPECT_EQ(a.frequency_a, 7'074'000u) << "stored values are not swapped";
             EXPECT_EQ(a.frequency_b, 10'136'000u);
         },
         {RadioCommand::plain(Tag::ExchangeVfo)}},
        {"A = B from A",
         [](App& a) { a.frequency_a = 7'074'000, a.mode_a = OperatingMode::Cw, a.filter_a = 3, a.is_data_mode_a = true; },
         [&](App& a) { equalize_vfo(a, now); },
         [](const App& a) {
             // The source is the stored set of the active VFO: frequency_a is what setup changed,
             // while the live frequency still has its default, and B ends up with 7.074 MHz.
             EXPECT_EQ(a.frequency_b, 7'074'000u);
             EXPECT_EQ(a.mode_b, OperatingMode::Cw);
             EXPECT_EQ(a.filter_b, 3);
             EXPECT_TRUE(a.is_data_mode_b);
         },
         {RadioCommand::plain(Tag::EqualizeVfo)}},
        {"A = B from B",
         [](App& a) { a.active_vfo = 1, a.frequency_b = 21'074'000, a.mode_b = OperatingMode::Am; },
         [&](App& a) { equalize_vfo(a, now); },
         [](const App& a) {
             // The same button copies the other way when B is active, and B stays active.
             EXPECT_EQ(a.frequency_a, 21'074'000u);
             EXPECT_EQ(a.mode_a, OperatingMode::Am);
             EXPECT_EQ(a.active_vfo, 1);
         },
         {RadioCommand::plain(Tag::EqualizeVfo)}},
        {"SPLIT", [](App&) {}, [&](App& a) { toggle_split(a, now); },
         [](const App& a) { EXPECT_TRUE(a.split_active); }, {sw(Tag::SetSplit, true)}},
        {"FM on B",
         [](App& a) { a.active_vfo = 1, a.filter = 2, a.is_data_mode = true; },
         [&](App& a) { select_mode(a, OperatingMode::Fm, now); },
         [](const App& a) {
             // A mode change writes the live mode and the active VFO's slot, so A keeps USB. The
             // command carries 5 for FM and the current filter 2, and the data mode is sent again
             // after it.
             EXPECT_EQ(a.mode, OperatingMode::Fm);
             EXPECT_EQ(a.mode_b, OperatingMode::Fm);
             EXPECT_EQ(a.mode_a, OperatingMode::Usb);
         },
         {{Tag::SetMode, 5, 2, 0, 0}, sw(Tag::SetDataMode, true)}},
        {"DATA on A", [](App&) {}, [&](App& a) { toggle_data_mode(a, now); },
         [](const App& a) {
             EXPECT_TRUE(a.is_data_mode);
             EXPECT_TRUE(a.is_data_mode_a);
             EXPECT_FALSE(a.is_data_mode_b);
         },
         {sw(Tag::SetDataMode, true)}},
        {"PTT", [](App&) {}, [&](App& a) { toggle_ptt(a, now); },
         [](const App& a) { EXPECT_TRUE(a.transmitting); }, {sw(Tag::SetPtt, true)}},
        {"PTT off", [](App& a) { a.transmitting = true; }, [&](App& a) { toggle_ptt(a, now); },
         [](const App& a) { EXPECT_FALSE(a.transmitting); }, {sw(Tag::SetPtt, false)}},
        {"LOCK", [](App&) {}, [&](App& a) { toggle_tx_lock(a, now); },
         [](const App& a) { EXPECT_TRUE(a.tx_lock); }, {}},
    };
    for (const Case& c : cases) {
        // A fresh Station for each state, so every press starts from the same App and an empty
        // channel.
        for (Link link : {Link::None, Link::Running, Link::Answered}) {
            SCOPED_TRACE(std::string(c.name) + " link state " + std::to_string(static_cast<int>(link)));
            Station s(link);
            c.setup(s.app);
            c.press(s.app);
            c.check(s.app);
            EXPECT_EQ(s.app.last_user_action, now);
            EXPECT_EQ(s.sent(), link == Link::Answered ? c.commands : std::vector<RadioCommand>{});
        }
    }
}

// Transmitting wins over everything else: the label stays on transmit even when the radio no
// longer answers. Only while receiving does the answer choose between active and standby.
TEST(VfoButtons, PttLabelFollowsTransmitAndAnswer) {
    App app;
    EXPECT_STREQ(ptt_label_key(app), "status_rx_standby");
    app.radio_answered = true;
    EXPECT_STREQ(ptt_label_key(app), "status_rx_active");
    app.transmitting = true;
    EXPECT_STREQ(ptt_label_key(app), "status_tx_active");
    app.radio_answered = false;
    EXPECT_STREQ(ptt_label_key(app), "status_tx_active");
}

TEST(VfoButtons, WithoutAnImGuiFrameTheWindowDrawsNothing) {
    platform::FakeClock clock;
    FakeGuiContext ctx(clock);
    App app;
    // Set beforehand to show that the flag is cleared even when nothing can be drawn; otherwise a
    // hover from an earlier frame would stick.
    app.vfo_panel_hovered = true;
    draw_vfo_window(app, ctx);
    EXPECT_FALSE(app.vfo_panel_hovered);
    EXPECT_EQ(app.frequency, 14'074'000u);
}

// The window drawn alone in a bare ImGui context the size of its default
// native window, and driven with the mouse.
class VfoWindow : public testsupport::AppWorkingDir {
protected:
    // ImGui hashes an item's id from its window's name, so frame() and item_id() must open the
    // same window for their ids to match.
    static constexpr const char* kWindow = "vfo";
    static constexpr ImVec2 kSize{460, 548};

    void SetUp() override {
        AppWorkingDir::SetUp();
        commands.attach_sender(app);
        app.link_running = app.radio_answered = true;
        // One frame up front, so the window already exists when a test asks for ids or moves the
        // pointer.
        frame();
    }
    // Hands over the commands since the last call and forgets them, so a later check sees only
    // what came after this one.
    std::vector<RadioCommand> sent() {
        return commands.sent();
    }
    // One frame; returns the text it drew.
    std::string frame() {
        gui.new_frame();
        // At the origin, so that positions in the window are also screen positions, which locate()
        // and the hover tests rely on.
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(kSize);
        ImGui::Begin(kWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        // Within the window: its End stops the log.
        ImGui::LogToBuffer();
        draw_vfo_window(app, ctx);
        // Copied first, because LogFinish empties the buffer.
        std::string log = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        gui.end_frame();
        return log;
    }
    // The id an item of the window gets from a path of labels (ids pushed, then the item's).
    ImGuiID item_id(std::initializer_list<std::function<void()>> pushes, const char* label) {
        // A frame without the window's content: it only rebuilds the id stack and asks ImGui for
        // the hash. The pushes must follow the order in which the drawing code nests its ids, or
        // the result names no item and locate() finds nothing.
        gui.new_frame();
        ImGui::Begin(kWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        for (const auto& p : pushes) p();
        const ImGuiID id = ImGui::GetID(label);
        // One pop for each push, so every function passed in must push exactly one id.
        for (std::size_t i = 0; i < pushes.size(); ++i) ImGui::PopID();
        ImGui::End();
        // EndFrame without rendering, since only the id is wanted.
        ImGui::EndFrame();
        return id;
    }
    // A point over the item, found by moving the pointer over the window on
    // a grid finer than the smallest item (a digit, 20 x 36; a button, 20 high).
    std::optional<ImVec2> locate(ImGuiID id) {
        // Rows from top to bottom, 51 points in each of 91 rows, so an item that is not there
        // costs 4,641 frames before nullopt comes back. On success the pointer stays over the
        // item, and callers use that to check the panel's hover flag.
        for (float y = 3; y < kSize.y; y += 6)
            for (float x = 3; x < kSize.x; x += 9) {
                ImGui::GetIO().AddMousePosEvent(x, y);
                // HoveredId is set while the items are drawn, so each pointer position needs a
                // frame of its own.
                frame();
                if (GImGui->HoveredId == id) return ImVec2{x, y};
            }
        return std::nullopt;
    }
    // Move, press and release each get their own frame: the item must be hovered before the press,
    // and a button normally reacts when the mouse is released over it.
    void click(ImVec2 p) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(p.x, p.y);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frame();
    }
    // Keeps the pointer and not the characters, so the text must live until item_id has run.
    static std::function<void()> push(const char* s) {
        return [s] { ImGui::PushID(s); };
    }
    // ImGui hashes a number differently from its text, so items numbered by the drawing code, such
    // as the digits, need this overload.
    static std::function<void()> push(int n) {
        return [n] { ImGui::PushID(n); };
    }

    // Declared before the members that follow, so the ImGui context is created first and outlives
    // them.
    HeadlessImGui gui{{kSize.x, kSize.y}};
    platform::FakeClock& clock = clock_;
    FakeGuiContext ctx{clock};
    App app;
    testsupport::CommandTap commands;
};

TEST_F(VfoWindow, DrawsBothVfosTheDigitsAndTheStep) {
    app.frequency = app.frequency_a = 7'074'000;
    app.frequency_b = 145'500'000;
    app.mode_b = OperatingMode::Fm;
    app.filter_b = 2;
    app.vfo_step = 10;
    // The labels appear in the log as their keys, such as lbl_tuning_step, so the checks below
    // look for keys and not for translated words.
    std::string log = frame();
    EXPECT_NE(log.find("07.074.000 MHz"), std::string::npos) << log;
    EXPECT_NE(log.find("145.500.000 MHz"), std::string::npos) << log;
    EXPECT_NE(log.find("[FM / FIL2]"), std::string::npos) << log;
    EXPECT_NE(log.find("lbl_tuning_step: 10 Hz"), std::string::npos) << log;
    EXPECT_NE(log.find("lbl_double_vfo_status"), std::string::npos) << log;
    EXPECT_NE(log.find("lbl_mode_data"), std::string::npos) << log;
    log.erase(std::remove(log.begin(), log.end(), ' '), log.end());
    EXPECT_NE(log.find("07.074.000MHz"), std::string::npos) << "the digit row\n" << log;
}

TEST_F(VfoWindow, FirstDigitClickSetsTenMegahertzAndNamesItCustom) {
    app.frequency = app.frequency_a = 7'074'000;
    app.vfo_step = 10;
    // The digits are numbered from the left, so 0 is the leading zero of 07074000. It still takes
    // a click and stands for 10^7.
    const auto at = locate(item_id({push("digits"), push(0)}, "##digit"));
    ASSERT_TRUE(at);
    EXPECT_TRUE(app.vfo_panel_hovered) << "the digits lie on the panel";
    click(*at);
    EXPECT_EQ(app.vfo_step, 10'000'000u);
    EXPECT_NE(frame().find("lbl_tuning_step: Custom"), std::string::npos);
    EXPECT_TRUE(sent().empty()) << "a step is no command";
    EXPECT_EQ(app.last_user_action, platform::SteadyTime{}) << "and no user action";
}

TEST_F(VfoWindow, ModeButtonSendsModeThenDataMode) {
    // Not the default by chance: the mode command carries the current filter, and the 3 must show
    // up in it.
    app.filter = 3;
    const auto at = locate(item_id({push("FM")}, "##toggle"));
    ASSERT_TRUE(at);
    click(*at);
    EXPECT_EQ(app.mode, OperatingMode::Fm);
    EXPECT_EQ(app.mode_a, OperatingMode::Fm);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::set_mode(OperatingMode::Fm, 3),
                                                 RadioCommand::with_switch(Tag::SetDataMode, false)}));
    EXPECT_EQ(app.last_user_action, clock.now());
}

TEST_F(VfoWindow, KnobDragTunesAndTheActivateButtonSwitchesVfo) {
    app.frequency = app.frequency_a = 7'074'000;
    app.vfo_step = 1'000;
    const auto knob = locate(item_id({}, "##tuning_knob"));
    ASSERT_TRUE(knob);
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(knob->x, knob->y);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    frame();
    // Twelve points right are two steps with 2 left over. The 50 points up in the next frame make
    // 52, ten more steps, and 2 are left again: 12 steps of 1 kHz in all.
    io.AddMousePosEvent(knob->x + 12, knob->y);  // dragged out of the knob: still its drag
    frame();
    io.AddMousePosEvent(knob->x + 12, knob->y - 50);
    frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    frame();
    // The button is up by now. These 28 points would add five more steps if the knob still
    // followed the pointer.
    io.AddMousePosEvent(knob->x + 40, knob->y - 50);
    frame();
    EXPECT_EQ(app.frequency, 7'086'000u) << "62 points: 12 steps";
    EXPECT_FLOAT_EQ(app.knob_travel, 2.0f);
    // 62 points at 0.05 each.
    EXPECT_NEAR(app.knob_angle, 3.1f, 1e-4);
    EXPECT_EQ(app.frequency_a, 7'086'000u);
    EXPECT_EQ(app.frequency_text, "7.086000");
    EXPECT_TRUE(sent().empty()) << "the frame loop sends the frequency later";

    app.frequency_b = 10'136'000;
    // The button's id is hashed from the label as shown, so the test has to translate the key just
    // as the window does. The string is kept in a variable because item_id takes a bare pointer to
    // it.
    const std::string label = tr(app.language, std::string("btn_activate"));
    const auto activate = locate(item_id({push("vfo_b")}, label.c_str()));
    ASSERT_TRUE(activate);
    click(*activate);
    EXPECT_EQ(app.active_vfo, 1);
    EXPECT_EQ(app.frequency, 10'136'000u);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::with_value(Tag::SelectVfo, 1)}));
}

// The flag must follow the pointer both ways: a window that only ever set it would leave it on
// after the pointer has gone. Two frames after each move let the new position take effect.
TEST_F(VfoWindow, PanelHoverIsWrittenEveryFrame) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(kSize.x / 2, 60);
    frame();
    frame();
    EXPECT_TRUE(app.vfo_panel_hovered);
    io.AddMousePosEvent(kSize.x / 2, kSize.y - 3);  // below the panel, past the PTT row
    frame();
    frame();
    EXPECT_FALSE(app.vfo_panel_hovered);
}

TEST_F(VfoWindow, PttAndLockRowToggles) {
    // The toggle's id contains its current label, which depends on the state: the fixture's radio
    // has answered and is not transmitting. After the click the label is another one, and this id
    // is no longer drawn.
    const auto ptt = locate(item_id({push(tr(app.language, "status_rx_active"))}, "##toggle"));
    ASSERT_TRUE(ptt);
    EXPECT_FALSE(app.vfo_panel_hovered) << "the PTT row is outside the panel";
    click(*ptt);
    EXPECT_TRUE(app.transmitting);
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::with_switch(Tag::SetPtt, true)}));
    const auto lock = locate(item_id({push(tr(app.language, "lbl_lock_off"))}, "##toggle"));
    ASSERT_TRUE(lock);
    click(*lock);
    EXPECT_TRUE(app.tx_lock);
    // The earlier call to sent() took the PTT command away, so an empty list here means that LOCK
    // itself sent nothing.
    EXPECT_TRUE(sent().empty());
}

// The fake host, with ImGui's text log around each floating window's content:
// the text each window drew in this frame, by viewport. The log ends at the
// End of the window's panel and hands its text over as "clipboard".
class LoggingContext final : public platform::gui::GuiContext {
public:
    explicit LoggingContext(platform::Clock& clock) : fake(clock) {}
    // Public so that tests can set up the fake host and read what it recorded; the overrides below
    // just forward to it, apart from show_viewport_immediate.
    FakeGuiContext fake;
    std::map<platform::gui::ViewportId, std::string> drawn;

    platform::gui::ViewportId viewport_id() const override { return fake.viewport_id(); }
    platform::gui::ViewportInfo viewport_info() const override { return fake.viewport_info(); }
    std::optional<platform::gui::ViewportInfo> viewport_info_of(platform::gui::ViewportId id) const override {
        return fake.viewport_info_of(id);
    }
    void request_repaint_after_of(platform::gui::ViewportId id, platform::Duration d) override {
        fake.request_repaint_after_of(id, d);
    }
    platform::gui::RepaintRequester repaint_requester() override { return fake.repaint_requester(); }
    void send_viewport_cmd_to(platform::gui::ViewportId id, platform::gui::ViewportCommand cmd) override {
        fake.send_viewport_cmd_to(id, std::move(cmd));
    }
    void show_viewport_immediate(platform::gui::ViewportId id, const platform::gui::ViewportBuilder& builder,
                                 const std::function<void(GuiContext&)>& content) override {
        // Wraps the content so that the log starts before it and ends after it, within the same
        // viewport.
        fake.show_viewport_immediate(id, builder, [&](GuiContext&) {
            ImGuiIO& io = ImGui::GetIO();
            std::string text;
            // Points at a local string, so both clipboard fields are reset before the lambda
            // returns; otherwise a later copy would write through a dangling pointer.
            io.ClipboardUserData = &text;
            io.SetClipboardTextFn = [](void* user, const char* t) { static_cast<std::string*>(user)->append(t); };
            ImGui::LogToClipboard();
            // Passes this context on and not the inner fake, so calls made by the content also go
            // through here.
            content(*this);
            ImGui::LogFinish();
            io.SetClipboardTextFn = nullptr;
            io.ClipboardUserData = nullptr;
            // Appended, so a viewport shown more than once in a frame keeps all its text.
            drawn[id] += text;
        });
    }
    bool embed_viewports() const override { return fake.embed_viewports(); }
    platform::Clock& clock() override { return fake.clock(); }
    platform::gui::TextureHandle load_texture(std::string_view name, int w, int h, std::span<const std::uint8_t> rgba,
                                              platform::gui::TextureFilter f) override {
        return fake.load_texture(name, w, h, rgba, f);
    }
    void update_texture(platform::gui::TextureHandle t, int w, int h, std::span<const std::uint8_t> rgba) override {
        fake.update_texture(t, w, h, rgba);
    }
    ImTextureID texture_id(platform::gui::TextureHandle t) override { return fake.texture_id(t); }
    void open_url(std::string url) override { fake.open_url(std::move(url)); }
};

// A frequency report reaches the VFO window in the frame that drains it.
class VfoFrame : public testsupport::AppWorkingDir {
protected:
    // One frame of the main loop; the VFO window's text, spaces dropped.
    std::string run_frame() {
        // Cleared so that the result holds this frame alone; old text would make a late update
        // look punctual.
        ctx.drawn.clear();
        gui.new_frame();
        update_frame(app, ctx, links.launch(), pacer);
        gui.end_frame();
        // A window that was not drawn yields an empty text here, which the test's first check
        // reports.
        std::string log = ctx.drawn[floating_window_id(FloatingWindow::Vfo)];
        // The digits are drawn one by one and the log puts spaces between them, so a frequency can
        // be searched for only once these are gone.
        log.erase(std::remove(log.begin(), log.end(), ' '), log.end());
        return log;
    }
    HeadlessImGui gui{{1200, 800}};
    App app;
    LoggingContext ctx{clock_};
    FramePacer pacer;
    testsupport::FakeLinks links;
};

TEST_F(VfoFrame, ReportedFrequencyIsDrawnWithinOneFrame) {
    app.show_mid_window = app.show_right_window = app.scope.show_window = false;
    // With embedding off, each floating window goes through show_viewport_immediate, the one place
    // where the text is logged.
    ctx.fake.embed = false;
    // Ten seconds back, so the report does not arrive right after a user action.
    app.last_user_action = clock_.now() - 10s;
    connect(app, {}, clock_, links.launch());
    ASSERT_TRUE(links.started(0));
    // The default frequency must be on screen first; this proves that the window is drawn and that
    // the later text is new.
    const std::string before = run_frame();
    ASSERT_NE(before.find("14.074.000MHz"), std::string::npos) << "the VFO window is drawn\n" << before;

    links.send_event(0, testsupport::frequency_event(7'155'250));
    int frames = 0;
    // Tries up to five frames although one is required, so a failure tells a late update, with its
    // number of frames, from one that stays away, which ends at 5.
    for (; frames < 5;) {
        ++frames;
        if (run_frame().find("07.155.250MHz") != std::string::npos) break;
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(app.frequency, 7'155'250u);
}

}  // namespace
}  // namespace quorvan
