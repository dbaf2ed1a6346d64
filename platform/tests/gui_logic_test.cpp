// The GUI layer's logic without a display: repaint deadlines, input routing
// and the click latch, the display filter of texts, the fake context.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/gui/dialogs.hpp"
#include "platform/gui/fake_context.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/input_router.hpp"
#include "platform/gui/panels.hpp"
#include "platform/gui/repaint_scheduler.hpp"
#include "platform/gui/text.hpp"

using namespace platform;
using namespace platform::gui;
using namespace std::chrono_literals;

TEST(RepaintScheduler, KeepsTheEarliestDeadlinePerWindow) {
    FakeClock clock;
    int wakes = 0;
    RepaintScheduler s(clock, [&] { ++wakes; });
    EXPECT_FALSE(s.wait_time(clock.now()));  // idle: sleep until an event

    s.request(7, 250ms);
    s.request(7, 100ms);  // earlier wins
    s.request(7, 400ms);  // later is ignored
    s.request(9, 300ms);
    EXPECT_EQ(wakes, 2);  // only requests that moved the first deadline earlier
    EXPECT_EQ(s.wait_time(clock.now()), Duration(100ms));

    clock.advance(99ms);
    EXPECT_TRUE(s.take_due(clock.now()).empty());
    clock.advance(1ms);
    EXPECT_EQ(s.take_due(clock.now()), std::vector<ViewportId>{7});
    EXPECT_FALSE(s.pending(7));
    EXPECT_EQ(s.wait_time(clock.now()), Duration(200ms));

    clock.advance(1s);  // an overdue deadline means "now", never negative
    EXPECT_EQ(s.wait_time(clock.now()), Duration::zero());
    s.forget(9);
    EXPECT_FALSE(s.wait_time(clock.now()));

    // One window's request taken in the pass that asked for it; a later one stays.
    s.request(7);
    s.request(9, 50ms);
    EXPECT_TRUE(s.take_due(7, clock.now()));
    EXPECT_FALSE(s.take_due(7, clock.now()));
    EXPECT_FALSE(s.take_due(9, clock.now()));
    EXPECT_TRUE(s.pending(9));
}

TEST(RepaintScheduler, RequestsFromOtherThreadsAllArrive) {
    FakeClock clock;
    RepaintScheduler s(clock);
    std::vector<std::thread> threads;
    for (ViewportId id = 1; id <= 8; ++id)
        threads.emplace_back([&s, id] {
            for (int i = 0; i < 1000; ++i) s.request(id, std::chrono::milliseconds(i % 50));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(s.take_due(clock.now()).size(), 8u);
}

TEST(InputRouter, RoutesByWindowAndLatchesFastClicks) {
    InputRouter r;
    r.push(InputEvent::mouse_move(1, 10, 20));
    r.push(InputEvent::mouse_button(1, 0, true));
    r.push(InputEvent::mouse_button(2, 0, true));  // another window's press
    r.push(InputEvent::mouse_button(1, 0, false));
    r.push(InputEvent::key(1, ImGuiKey_Space, true));
    r.push(InputEvent::key(1, ImGuiKey_Space, false));

    auto f0 = r.take_frame_events(1);
    ASSERT_EQ(f0.size(), 1u);  // the pointer arrives a frame before it presses
    EXPECT_EQ(f0[0].kind, InputEvent::Kind::MouseMove);

    auto f1 = r.take_frame_events(1);
    ASSERT_EQ(f1.size(), 1u);  // the press; the release waits for the next frame
    EXPECT_EQ(f1[0].kind, InputEvent::Kind::MouseButton);
    EXPECT_TRUE(f1[0].down);
    EXPECT_TRUE(r.has_pending(1));

    auto f2 = r.take_frame_events(1);
    ASSERT_EQ(f2.size(), 2u);  // release + Space down; Space up waits again
    EXPECT_FALSE(f2[0].down);
    EXPECT_EQ(f2[1].code, ImGuiKey_Space);

    auto f3 = r.take_frame_events(1);
    ASSERT_EQ(f3.size(), 1u);
    EXPECT_FALSE(f3[0].down);
    EXPECT_FALSE(r.has_pending(1));

    EXPECT_EQ(r.take_frame_events(2).size(), 1u);  // window 2 saw only its own
}

TEST(InputRouter, PointerWindowFollowsEnterAndLeave) {
    InputRouter r;
    r.push(InputEvent::enter(1, true));
    EXPECT_EQ(r.window_under_pointer(), 1u);
    r.push(InputEvent::enter(2, true));
    r.push(InputEvent::enter(1, false));  // late leave of the old window
    EXPECT_EQ(r.window_under_pointer(), 2u);
    r.forget(2);
    EXPECT_FALSE(r.window_under_pointer());
}

// A click that arrives between two frames still presses an ImGui button.
TEST(InputRouter, FastClickPressesAButtonAndFocusLossReachesImGui) {
    HeadlessImGui gui({200, 100});
    InputRouter r;
    int clicks = 0;
    bool space_down = false;
    auto frame = [&] {
        feed_imgui(ImGui::GetIO(), r.take_frame_events(1));
        gui.new_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorPos(ImVec2(10, 10));
        if (ImGui::Button("OK", ImVec2(50, 20))) ++clicks;
        space_down = ImGui::IsKeyDown(ImGuiKey_Space);
        ImGui::End();
        gui.end_frame();
    };
    frame();
    r.push(InputEvent::mouse_move(1, 20, 15));
    r.push(InputEvent::mouse_button(1, 0, true));
    r.push(InputEvent::mouse_button(1, 0, false));
    for (int i = 0; i < 3; ++i) frame();  // move, press, release: one frame each
    EXPECT_EQ(clicks, 1);

    // A window that lost focus under a pointer at rest hears no motion:
    // the click itself says where it is.
    r.push(InputEvent::focus(1, false));
    frame();
    r.push(InputEvent::focus(1, true));
    r.push(InputEvent::mouse_button(1, 0, true, ImVec2(20, 15)));
    r.push(InputEvent::mouse_button(1, 0, false, ImVec2(20, 15)));
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(clicks, 2);

    r.push(InputEvent::key(1, ImGuiKey_Space, true));
    frame();
    EXPECT_TRUE(space_down);
    r.push(InputEvent::focus(1, false));  // a key held while the window loses focus is let go
    frame();
    EXPECT_FALSE(space_down);
}

TEST(DisplayText, DropsSelectorsJoinersAndSoftHyphensOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"⚠️ Alerte", "⚠ Alerte"},
        {"✈️ ⏰ 🟢", "✈ ⏰ 🟢"},
        {"👨‍💻", "👨💻"},
        {"texte\xEF\xB8\x8E", "texte"},
        {"Réception Привет", "Réception Привет"},
        {"Vor\xC2\xADver\xC2\xADstärker", "Vorverstärker"},  // a break a line may take
        {"\xEF\xB8", "\xEF\xB8"},  // a cut sequence is kept as it is
        {"\xC2", "\xC2"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(display_text(c.in), c.out);
    }
}

TEST(DisplayText, CodePointsAsDrawn) {
    EXPECT_EQ(drawn_code_points("⚠️ é\xFFЖ🟢"), (std::vector<char32_t>{U'⚠', U' ', U'é', U'\uFFFD', U'Ж', U'🟢'}));
    EXPECT_EQ(drawn_code_points(""), std::vector<char32_t>{});
}

TEST(FakeGuiContext, RecordsWhatFramesAsk) {
    FakeClock clock;
    FakeGuiContext ctx(clock);
    const ViewportId vfo = viewport_id_from_key("vfo_window");
    EXPECT_NE(vfo, ROOT_VIEWPORT);
    EXPECT_EQ(vfo, viewport_id_from_key("vfo_window"));
    ctx.infos[vfo].minimized = true;

    ViewportId seen = ROOT_VIEWPORT;
    bool minimised = false;
    ctx.show_viewport_immediate(vfo, ViewportBuilder{}.with_title("🎛 Double VFO & Modes"), [&](GuiContext& c) {
        seen = c.viewport_id();
        minimised = c.viewport_info().minimized.value_or(false);
        c.request_repaint_after(100ms);
        c.send_viewport_cmd(ViewportCommand::minimized(false));
    });
    EXPECT_EQ(seen, vfo);
    EXPECT_TRUE(minimised);
    EXPECT_EQ(ctx.viewport_id(), ROOT_VIEWPORT);
    ASSERT_EQ(ctx.shown.size(), 1u);
    EXPECT_EQ(ctx.shown[0].builder.title, "🎛 Double VFO & Modes");
    EXPECT_EQ(ctx.repaints(), (std::vector<FakeGuiContext::Repaint>{{vfo, 100ms}}));
    EXPECT_EQ(ctx.commands, (std::vector<FakeGuiContext::Command>{{vfo, ViewportCommand::minimized(false)}}));

    // A handle kept by another thread reaches the same record, and is
    // harmless once the context has gone.
    RepaintRequester handle = ctx.repaint_requester();
    std::thread([handle] { handle.request(ROOT_VIEWPORT); }).join();
    EXPECT_EQ(ctx.repaints().back(), (FakeGuiContext::Repaint{ROOT_VIEWPORT, Duration::zero()}));
    RepaintRequester orphan;
    {
        FakeGuiContext gone(clock);
        orphan = gone.repaint_requester();
    }
    orphan.request();

    ctx.embed = true;  // no native windows: content does not run
    bool ran = false;
    ctx.show_viewport_immediate(vfo, {}, [&](GuiContext&) { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(Dialogs, NoDisplayMeansNo) {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(ask_yes_no("Mise à jour", "Une nouvelle version est disponible. Télécharger ?"));
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

// The address reaches xdg-open as one argument, whatever it holds.
TEST(Dialogs, OpenUrlHandsTheAddressToXdgOpenUnchanged) {
    char dir_template[] = "/tmp/gui_open_url_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string record = dir + "/args";
    {
        std::ofstream script(dir + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << ".tmp' && mv '" << record << ".tmp' '"
               << record << "'\n";
    }
    ASSERT_EQ(chmod((dir + "/xdg-open").c_str(), 0755), 0);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    const std::string url = "file:///tmp/Tutoriel%20g%C3%A9neral.html; touch " + dir + "/pwned $(id)";
    EXPECT_TRUE(open_url(url));
    setenv("PATH", old_path.c_str(), 1);
    std::string got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::ifstream in(record);
        std::getline(in, got, '\0');
        if (got.empty()) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(got, "1|" + url);
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
    std::filesystem::remove_all(dir);
}

TEST(Panels, TopPanelFollowsItsContentsAndTheCentralPanelFillsTheRest) {
    HeadlessImGui gui({900, 300});
    ImVec2 top_pos, top_size, central_pos, central_size;
    for (int frame = 0; frame < 3; ++frame) {  // auto-sizing settles after a frame
        gui.new_frame();
        begin_top_panel("top", PanelStyle{IM_COL32(20, 20, 25, 255), 8.0f});
        ImGui::TextUnformatted("ligne 1");
        ImGui::TextUnformatted("ligne 2");
        top_pos = ImGui::GetWindowPos();
        top_size = ImGui::GetWindowSize();
        end_top_panel();
        begin_central_panel("central", PanelStyle{});
        central_pos = ImGui::GetWindowPos();
        central_size = ImGui::GetWindowSize();
        end_central_panel();
        gui.end_frame();
    }
    const float lines = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetTextLineHeight();
    EXPECT_EQ(top_pos.x, 0);
    EXPECT_EQ(top_pos.y, 0);
    EXPECT_EQ(top_size.x, 900);
    EXPECT_FLOAT_EQ(top_size.y, lines + 16);
    EXPECT_FLOAT_EQ(central_pos.y, top_size.y);
    EXPECT_FLOAT_EQ(central_size.y, 300 - top_size.y);
    EXPECT_EQ(central_size.x, 900);
}

// Every text of the program shows as written: accents, Cyrillic, symbols and
// colour emoji, with selectors and joiners taking no room.
TEST(Fonts, CoverTheProgramsTexts) {
    ImFontAtlas atlas;
    FontCache cache;
    build_font_atlas(atlas, FontOptions{}, cache);
    ASSERT_TRUE(atlas.IsBuilt());
    ImFont* font = atlas.Fonts[0];
    for (ImWchar cp : {U'é', U'È', U'ç', U'Ж', U'я', U'—', U'⚠', U'✈', U'⏰', U'🟢', U'🔴', U'📥', U'📻', U'🎛', U'📈'}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        EXPECT_NE(font->FindGlyphNoFallback(cp), nullptr);
    }
    for (ImWchar cp : {U'🟢', U'🔴', U'📻', U'⏰', U'⚠'}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        EXPECT_TRUE(font->FindGlyphNoFallback(cp)->Colored);
    }
    EXPECT_FALSE(font->FindGlyphNoFallback(U'A')->Colored);
    for (ImWchar cp : {ImWchar(0xFE0F), ImWchar(0xFE0E), ImWchar(0x200D)}) EXPECT_EQ(font->FindGlyphNoFallback(cp)->AdvanceX, 0.0f);
    const float with = font->CalcTextSizeA(font->FontSize, 1e9f, 0, "⚠️ Alerte").x;
    const float without = font->CalcTextSizeA(font->FontSize, 1e9f, 0, "⚠ Alerte").x;
    EXPECT_EQ(with, without);
}

// Bold faces come after the regular sizes, with the same symbols; listed
// emoji are the only colour ones.
TEST(Fonts, BoldSizesFollowTheRegularOnesAndListedEmojiAloneAreColoured) {
    ImFontAtlas atlas;
    FontCache cache;
    FontOptions options;
    options.sizes = {15.0f, 18.0f};
    options.bold_sizes = {20.0f};
    options.emoji = {U'🟢'};
    build_font_atlas(atlas, options, cache);
    ASSERT_EQ(atlas.Fonts.Size, 3);
    EXPECT_EQ(atlas.Fonts[1]->FontSize, 18.0f);
    EXPECT_EQ(atlas.Fonts[2]->FontSize, 20.0f);
    EXPECT_NE(std::string(atlas.Fonts[2]->GetDebugName()).find("DejaVuSans-Bold"), std::string::npos);
    EXPECT_EQ(std::string(atlas.Fonts[1]->GetDebugName()).find("Bold"), std::string::npos);
    EXPECT_NE(atlas.Fonts[2]->FindGlyphNoFallback(U'É'), nullptr);
    EXPECT_NE(atlas.Fonts[2]->FindGlyphNoFallback(U'⚠'), nullptr);
    for (ImFont* font : atlas.Fonts) {
        EXPECT_TRUE(font->FindGlyphNoFallback(U'🟢')->Colored);
        const ImFontGlyph* other = font->FindGlyphNoFallback(U'📻');
        EXPECT_TRUE(!other || !other->Colored);
    }

    // Without the bold file the regular face stands in.
    FontFiles files;
    files.bold = "/nonexistent/bold.ttf";
    FontCache without_bold(files);
    build_font_atlas(atlas, options, without_bold);
    ASSERT_EQ(atlas.Fonts.Size, 3);
    EXPECT_EQ(std::string(atlas.Fonts[2]->GetDebugName()).find("Bold"), std::string::npos);
}

// A program that lists its glyphs gets them, in colour where the emoji font
// has them, beside the letters every atlas holds, at each size; nothing else
// of the symbol and emoji blocks. Each file's bytes are held once.
TEST(Fonts, ListedGlyphsAloneBeyondTheLetters) {
    FontCache cache;
    FontOptions options;
    options.sizes = {14.0f, 40.0f};
    options.glyphs = {U'ℹ', U'⚠', U'📻', U'🟢'};
    ImFontAtlas atlas;
    build_font_atlas(atlas, options, cache);
    ASSERT_EQ(atlas.Fonts.Size, 2);
    for (ImFont* font : atlas.Fonts) {
        SCOPED_TRACE(font->FontSize);
        for (ImWchar cp : {U'A', U'é', U'ß', U'œ', U'Ж', U'—', U'…', U'€', U'ℹ', U'⚠', U'📻', U'🟢'})
            EXPECT_NE(font->FindGlyphNoFallback(cp), nullptr) << static_cast<unsigned>(cp);
        for (ImWchar cp : {U'⚠', U'📻', U'🟢'}) EXPECT_TRUE(font->FindGlyphNoFallback(cp)->Colored);
        EXPECT_FALSE(font->FindGlyphNoFallback(U'ℹ')->Colored);
        for (ImWchar cp : {U'☀', U'✓', U'🎉', U'🔴'}) EXPECT_EQ(font->FindGlyphNoFallback(cp), nullptr);
    }
    EXPECT_EQ(atlas.ConfigData[0].FontData, atlas.ConfigData[2].FontData);  // DejaVu at both sizes
    EXPECT_EQ(atlas.ConfigData[1].FontData, atlas.ConfigData[3].FontData);  // Symbola
    EXPECT_EQ(atlas.ConfigData[0].FontData, cache.bytes(cache.files().text).data());

    ImFontAtlas wide;
    options.glyphs.clear();
    build_font_atlas(wide, options, cache);
    EXPECT_LT(atlas.TexWidth * atlas.TexHeight * 4, wide.TexWidth * wide.TexHeight);

    // Freed after the upload, the pixels are not needed to draw.
    atlas.ClearTexData();
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback(U'🟢'), nullptr);
}
