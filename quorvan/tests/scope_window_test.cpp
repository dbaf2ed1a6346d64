// The scope window drawn in a bare ImGui context: the texture upload, the
// marker and cursor texts, click and wheel tuning, and the stream switch.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "app_working_dir.hpp"
#include "command_tap.hpp"
#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/scope/scope_window.hpp"
#include "imgui_internal.h"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using Tag = RadioCommand::Tag;
using platform::gui::FakeGuiContext;
using platform::gui::HeadlessImGui;

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// Tuning refreshes the EiBi lists from "memories.db": a directory of its own.
class ScopeWindow : public testsupport::AppWorkingDir {
protected:
    static constexpr const char* kWindow = "scope";
    static constexpr ImVec2 kSize{800, 600};

    // The layout is not known to the tests, so it is measured: a first frame builds the window, a
    // search finds a height inside the plot and one inside the image, and the hover fraction at
    // two places gives the edges.
    void SetUp() override {
        AppWorkingDir::SetUp();
        app.scope = make_scope_state(475, 100);
        app.scope.show_window = true;
        frame();
        const float x0 = 200, x1 = 600;
        plot_y = locate_y("##spectrum");
        image_y = locate_y("##waterfall");
        ASSERT_TRUE(plot_y && image_y);
        // The plot's edges from the fraction the pointer leaves at two places.
        const float f0 = hover_at(x0, *plot_y), f1 = hover_at(x1, *plot_y);
        // With 0.25 at x = 200 and 0.75 at x = 600 the width would be 800 and the left edge 0.
        // Both places must lie inside the plot, because a fraction clamped at an edge would spoil
        // the slope.
        width = std::round((x1 - x0) / (f1 - f0));
        left = std::round(x0 - f0 * width);
        // The pointer is taken off the window, so every test starts without a hover.
        away();
    }
    // Draws one whole frame and returns the text ImGui logged in it, which is how the tests read
    // labels without looking at pixels. Position and size are set each time, so the measured edges
    // stay valid.
    std::string frame() {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(kSize);
        ImGui::Begin(kWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::LogToBuffer();
        draw_scope_window(app, ctx);
        // Copied before LogFinish, which empties the buffer.
        std::string log = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        gui.end_frame();
        return log;
    }
    // ImGui hashes a label together with the window's id stack, so the id must be asked for
    // between Begin and End of the same window. The frame draws nothing of the scope and is ended
    // without rendering.
    ImGuiID item_id(const std::function<ImGuiID()>& id) {
        gui.new_frame();
        ImGui::Begin(kWindow, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        const ImGuiID out = id();
        ImGui::End();
        ImGui::EndFrame();
        return out;
    }
    // Moves the pointer over a grid, one drawn frame per point, until ImGui reports the item as
    // hovered. Rows are 4 pixels apart, so a lower item could be missed. The pointer stays at the
    // point found; nullopt means that no grid point hit the item.
    std::optional<ImVec2> locate(ImGuiID id, float x_from, float x_step) {
        for (float y = 2; y < kSize.y; y += 4)
            for (float x = x_from; x < kSize.x; x += x_step) {
                ImGui::GetIO().AddMousePosEvent(x, y);
                frame();
                if (GImGui->HoveredId == id) return ImVec2{x, y};
            }
        return std::nullopt;
    }
    std::optional<float> locate_y(const char* label) {
        // Starting at 400 with a step of 800 tries a single column, the middle of the window,
        // which is enough for items that span it.
        const auto p = locate(item_id([&] { return ImGui::GetID(label); }), kSize.x / 2, kSize.x);
        return p ? std::optional<float>(p->y) : std::nullopt;
    }
    float hover_at(float x, float y) {
        ImGui::GetIO().AddMousePosEvent(x, y);
        frame();
        // -1 stands for no hover and cannot be mistaken for a fraction, which lies in 0..1.
        return app.scope.hover.value_or(-1.0f);
    }
    void away() {
        // ImGui takes -FLT_MAX as no mouse at all.
        ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        frame();
    }
    // Pointer to the place, the marker follows in the next frame; returns its log.
    std::string rest_at(float fraction, float y) {
        ImGui::GetIO().AddMousePosEvent(left + fraction * width, y);
        frame();
        return frame();
    }
    // Each event gets a frame of its own: the item has to be hovered before the press, and a
    // button acts on the release that follows.
    void click(ImVec2 p) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(p.x, p.y);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frame();
    }
    void click_at(float fraction, float y) { click({left + fraction * width, y}); }

    HeadlessImGui gui{{kSize.x, kSize.y}};
    // The same clock drives the context, so a test can compare last_user_action with clock.now().
    // It must stay declared before ctx, which is built from it.
    platform::FakeClock& clock = clock_;
    FakeGuiContext ctx{clock};
    App app;
    testsupport::CommandTap commands;
    std::optional<float> plot_y, image_y;
    float left = 0, width = 0;
};

TEST_F(ScopeWindow, FirstFrameCreatesTheTexturesAndLinesReplaceThem) {
    ASSERT_EQ(ctx.textures.size(), 2u);
    const auto& waterfall = ctx.textures[0];
    const auto& plot = ctx.textures[1];
    EXPECT_EQ(waterfall.name, "waterfall_texture");
    EXPECT_EQ(waterfall.filter, platform::gui::TextureFilter::Linear);
    // The many frames drawn during the search in SetUp caused no further upload, because the lines
    // had not changed.
    EXPECT_EQ(waterfall.uploads, 1);
    EXPECT_EQ(plot.name, "spectrum_texture");
    EXPECT_EQ(plot.height, 80);
    EXPECT_EQ(plot.width, static_cast<int>(width)) << "one pixel of the image per pixel of the plot";
    EXPECT_FALSE(app.scope.dirty);
    // The marker follows the pointer one frame late, so the plot is redrawn once more after SetUp
    // took the pointer away. Counting starts only after that.
    frame();  // the marker back in the middle
    const int plot_uploads = plot.uploads;
    frame();
    EXPECT_EQ(plot.uploads, plot_uploads) << "the same spectrum and marker: the image as it was";
    // Two lines arrive before the next frame and cost a single upload. The newer one, 0, takes the
    // top row and pushes 185 to the second.
    push_scope_line(app.scope, std::vector<std::uint8_t>(475, 185));
    push_scope_line(app.scope, std::vector<std::uint8_t>(475, 0));
    frame();
    frame();
    ASSERT_EQ(ctx.textures.size(), 2u);
    EXPECT_EQ(waterfall.uploads, 2) << "once per change, not per frame";
    EXPECT_EQ(plot.uploads, plot_uploads + 1);
    EXPECT_EQ(waterfall.width, 475);
    EXPECT_EQ(waterfall.height, 100);
    const std::uint32_t second_row = map_waterfall_colour(app.scope, 185);
    const auto& rgba = waterfall.rgba;
    ASSERT_EQ(rgba.size(), 475u * 100u * 4u);
    // The second row starts at byte 475 * 4 = 1900. The colour's lowest byte is red and comes
    // first.
    EXPECT_EQ(rgba[475 * 4 + 0], second_row & 0xFF);
    EXPECT_EQ(rgba[475 * 4 + 1], (second_row >> 8) & 0xFF);
    EXPECT_EQ(rgba[475 * 4 + 3], 255);
}

TEST_F(ScopeWindow, ClicksTuneToTheSpansStepAndTheMarkerLabelFollows) {
    EXPECT_TRUE(has(frame(), "14.0740 MHz")) << "no pointer: the marker stands in the middle";
    click_at(0.75f, *plot_y);
    EXPECT_EQ(app.frequency, 14'086'500u);
    EXPECT_EQ(app.last_user_action, clock.now());

    // Both fields are put back to undo the click above, so the next expected value again counts
    // from 14,074,000.
    app.frequency = app.frequency_a = 14'074'000;
    app.scope.span = 100'000;
    EXPECT_TRUE(has(rest_at(0.75f, *plot_y), "14.099 MHz"));
    click_at(0.75f, *image_y);
    EXPECT_EQ(app.frequency, 14'099'000u);

    // The middle lies halfway between two 100 Hz steps and rounds up. Label and click have to
    // agree on 14.0741, or the radio would land beside the frequency shown.
    app.frequency = app.frequency_a = 14'074'050;
    app.scope.span = 50'000;
    away();
    EXPECT_TRUE(has(frame(), "14.0741 MHz"));
    click_at(0.5f, *plot_y);
    EXPECT_EQ(app.frequency, 14'074'100u);
}

// The header shows the hover left by the frame before, so rest_at draws two frames and returns the
// second one's text. At 0.25 of 50 kHz the cursor is 12,500 Hz below the centre: 14.0615 MHz.
TEST_F(ScopeWindow, HeaderShowsTheCursorOfThePreviousFrame) {
    const std::string click_key = tr(app.language, "lbl_click_to_tune");
    const std::string idle = frame();
    EXPECT_TRUE(has(idle, std::string(tr(app.language, "lbl_waterfall_history")) + " - " + click_key));
    EXPECT_FALSE(has(idle, tr(app.language, "lbl_cursor")));
    EXPECT_TRUE(has(rest_at(0.25f, *image_y), std::string(tr(app.language, "lbl_cursor")) + " : 14.0615 MHz (" +
                                                    click_key + ")"));
}

// Only the sign of the wheel counts: 5.0 moves up one step of 1000 Hz and -0.1 moves down a whole
// one. Each row of the table goes on from the frequency the previous row left.
TEST_F(ScopeWindow, OneWheelStepPerFrameOfTheStoredStep) {
    app.vfo_step = 1000;
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(left + width / 3, *image_y);
    frame();
    const struct {
        float wheel;
        std::uint64_t frequency;
    } steps[] = {{1.0f, 14'075'000}, {-1.0f, 14'074'000}, {5.0f, 14'075'000}, {-0.1f, 14'074'000}};
    for (const auto& s : steps) {
        io.AddMouseWheelEvent(0.0f, s.wheel);
        frame();
        EXPECT_EQ(app.frequency, s.frequency) << s.wheel;
    }
    io.AddMousePosEvent(left + width / 3, *plot_y);
    frame();
    io.AddMouseWheelEvent(0.0f, 1.0f);
    frame();
    EXPECT_EQ(app.frequency, 14'075'000u) << "over the plot too";
    // A step past the signed range saturates; set_frequency keeps the model's top.
    app.vfo_step = std::numeric_limits<std::uint64_t>::max();
    io.AddMouseWheelEvent(0.0f, 1.0f);
    frame();
    EXPECT_EQ(app.frequency, clamp_frequency(app.selected_radio, std::numeric_limits<std::int64_t>::max()));
    // The same huge step downwards runs past zero and ends at the lowest frequency the selected
    // radio allows.
    io.AddMouseWheelEvent(0.0f, -1.0f);
    frame();
    EXPECT_EQ(app.frequency, clamp_frequency(app.selected_radio, 0));
}

// Without a link the click changes the flag and the time stamp but sends nothing. Once
// link_running is set, the command goes out even though the radio has not answered yet.
TEST_F(ScopeWindow, StreamSwitchSendsOnlyWhileLinked) {
    // The button's id contains its translated label, which changes with the state, so it has to be
    // looked up again after each label change. The search covers the right end of the window from
    // x = 660 in steps of 30.
    const auto toggle = [&](const char* key) {
        const std::string text = tr(app.language, key);
        return locate(item_id([&] {
                          ImGui::PushID(text.c_str());
                          const ImGuiID id = ImGui::GetID("##toggle");
                          ImGui::PopID();
                          return id;
                      }),
                      kSize.x - 140, 30);
    };
    const auto on = toggle("btn_enable_stream");
    ASSERT_TRUE(on);
    commands.attach_sender(app);
    click(*on);
    EXPECT_TRUE(app.scope.enabled);
    EXPECT_EQ(app.last_user_action, clock.now());
    EXPECT_TRUE(commands.sent().empty()) << "no link";
    app.link_running = true;  // the radio has not answered
    const auto off = toggle("btn_disable_stream");
    ASSERT_TRUE(off);
    click(*off);
    EXPECT_FALSE(app.scope.enabled);
    EXPECT_EQ(commands.sent(), std::vector<RadioCommand>{RadioCommand::with_switch(Tag::SetScope, false)});
    // The place found for the disable button serves for switching back on as well. The expected
    // list holds this one command only, so sent() returns what came since the last call.
    click(*off);
    EXPECT_EQ(commands.sent(), std::vector<RadioCommand>{RadioCommand::with_switch(Tag::SetScope, true)});
}

TEST_F(ScopeWindow, SpanSelectorShowsTheHalfSpan) {
    app.scope.span = 5'000;
    EXPECT_TRUE(has(frame(), "±2.5 kHz"));
    app.scope.span = 10'000;
    const std::string closed = frame();
    EXPECT_TRUE(has(closed, "±5 kHz"));
    EXPECT_FALSE(has(closed, "±5.0 kHz"));
    // The selector's place in its row is not known, so the search runs across the whole window in
    // steps of 9 pixels.
    const auto combo = locate(item_id([] { return ImGui::GetID("##span"); }), 3, 9);
    ASSERT_TRUE(combo);
    commands.attach_sender(app);
    app.link_running = true;
    click(*combo);
    // The name ImGui gives to the popup of an outermost combo. The list is a window of its own, so
    // the ids of its items come from it and not from the scope window.
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(list);
    // The list writes ±5.0 kHz where the closed selector shows ±5 kHz, so the two texts cannot
    // stand in for each other.
    EXPECT_TRUE(locate(list->GetID("±5.0 kHz"), combo->x, kSize.x)) << "the list item";
    const auto item = locate(list->GetID("±50 kHz"), combo->x, kSize.x);
    ASSERT_TRUE(item);
    click(*item);
    // The items name half the span: ±50 kHz stores and sends 100,000 Hz.
    EXPECT_EQ(app.scope.span, 100'000u);
    EXPECT_EQ(app.last_user_action, clock.now());
    EXPECT_EQ(commands.sent(), std::vector<RadioCommand>{RadioCommand::set_scope_span(100'000)});
}

TEST_F(ScopeWindow, ZeroWidthTakesNoPointerAndNoClick) {
    // A separate window, 1 pixel wide, so the size of the usual test window does not matter here.
    const auto narrow = [&] {
        gui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1, kSize.y});
        ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        draw_scope_window(app, ctx);
        ImGui::End();
        gui.end_frame();
    };
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(0.5f, *plot_y);
    narrow();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    // Press and wheel are both queued, so either way of tuning would show as a changed frequency.
    io.AddMouseWheelEvent(0.0f, 1.0f);
    narrow();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    narrow();
    EXPECT_FALSE(app.scope.hover);
    EXPECT_EQ(app.frequency, 14'074'000u);
}

}  // namespace
}  // namespace quorvan
