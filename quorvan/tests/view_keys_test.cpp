// Every window follows the App: each value a window draws is changed, each
// window is drawn before and after, and every window whose drawing changed
// must be asked for a frame by the pass that follows; a pass with nothing
// changed asks for none.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app_working_dir.hpp"
#include "gui/app/frame.hpp"
#include "gui/app/language.hpp"
#include "gui/scope/scope_state.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/theme.hpp"
#include "gui/view_layout/view_keys.hpp"
#include "imgui.h"
#include "platform/gui/fake_context.hpp"
#include "program_run.hpp"

namespace quorvan {
namespace {

using platform::gui::FakeGuiContext;
using platform::gui::HeadlessImGui;
using platform::gui::ViewportId;


// A running 64-bit hash in the FNV-1a manner: each byte is xored in, then the sum is multiplied
// modulo 2^64. The order of bytes counts, but the split between calls does not: adding two buffers
// in turn gives the same result as adding them joined.
struct Mixer {
    // The start value is only a default. drawn() starts a second Mixer from a finished hash, so
    // that further bytes extend that hash.
    std::uint64_t h = 14695981039346656037ull;
    // With n at 0 the loop never reads p and h stays as it was, so the null Data of an empty ImGui
    // buffer is accepted.
    void add(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
};

// What the frame put on screen: every vertex, index and command.
std::uint64_t draw_data_hash() {
    // Call this after end_frame() and before the next new_frame() of the same context. ImGui keeps
    // its draw data valid only in that span, and the pointer is used without a null check.
    Mixer m;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int i = 0; i < d->CmdListsCount; ++i) {
        const ImDrawList* l = d->CmdLists[i];
        // The raw vertex bytes hold position, texture coordinate and colour, so a moved glyph or a
        // new colour changes the hash even when the number of vertices stays the same.
        m.add(l->VtxBuffer.Data, static_cast<std::size_t>(l->VtxBuffer.Size) * sizeof(ImDrawVert));
        m.add(l->IdxBuffer.Data, static_cast<std::size_t>(l->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& c : l->CmdBuffer) {
            // Fields are hashed one at a time rather than as a whole ImDrawCmd, which keeps
            // callback pointers and padding out of the result.
            m.add(&c.ClipRect, sizeof c.ClipRect);
            // This identifies the texture but says nothing of its pixels. An image redrawn into
            // the same texture would hash the same here, which is why drawn() adds pixels itself.
            m.add(&c.TextureId, sizeof c.TextureId);
            m.add(&c.ElemCount, sizeof c.ElemCount);
        }
    }
    return m.h;
}

// The fixture joins two independent views of the same App: drawn() and draw_all() hash what a
// window shows, while pass() reports which viewports a ViewMemo asks to repaint. The tests compare
// the two.
class WindowsFollowTheApp : public testsupport::AppWorkingDir {
protected:
    void SetUp() override {
        // The base class is set up first, before the language is loaded.
        AppWorkingDir::SetUp();
        const LanguageLoad load = testsupport::program_language();
        // A failed ASSERT leaves SetUp at once and GoogleTest then skips the test body, so neither
        // the dereference below nor the empty guis pointers are reached.
        ASSERT_TRUE(load.config) << load.error;
        languages = *load.config;
        // Each window has its own ImGui context because ImGui keeps state from frame to frame.
        // With a shared one, drawing one window could alter the next window's hash.
        for (auto& g : guis) g = std::make_unique<HeadlessImGui>(platform::gui::Vec2{760, 900});
    }

    // Every window open, with something in each list.
    std::unique_ptr<App> make_app() {
        // A new App is built on each call, so changes applied to one never reach the next.
        auto app = std::make_unique<App>();
        app->language = languages;
        app->scope = make_scope_state(475, 100);
        for (const FloatingWindowEntry& s : kFloatingWindows) s.show_flag(*app) = true;
        app->keyer.show_window = true;
        // The lists must not be empty: some changes write to memory_list[0] or clear the search
        // results, and these need an entry to act on.
        app->memory_list = {{1, "📻 RADIODIFFUSION (SWL)", "RFI", 15'300'000, OperatingMode::Am, false, 1, 0},
                            {2, "⏰ SIGNAUX HORAIRES", "WWV", 10'000'000, OperatingMode::Am, false, 1, 0}};
        app->eibi_nearby = {{14'074'000, "Radio A", "0000-2400", "E", "Eu"}};
        app->eibi_search_results = {{9'400'000, "Radio B", "1800-1900", "F", "Af"}};
        app->scope.enabled = true;
        for (int row = 0; row < 5; ++row) {
            std::vector<std::uint8_t> line(475);
            // Each row is the same ramp shifted by 40, wrapping at 200, so rows differ from one
            // another. At row 4, i = 50 gives 50 + 160 = 210, stored as 10.
            for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>((i + 40 * row) % 200);
            push_scope_line(app->scope, line);
        }
        app->info_text = "Aide";
        return app;
    }

    // The window drawn three times (layouts settle over two frames); what the last showed.
    std::uint64_t drawn(FloatingWindow w, App& app) {
        // The enum value is the index, here and in draw_all(), so every FloatingWindow value must
        // stay below kFloatingWindowCount.
        HeadlessImGui& gui = *guis[static_cast<std::size_t>(w)];
        std::uint64_t h = 0;
        for (int i = 0; i < 3; ++i) {
            gui.new_frame();
            // Style belongs to the ImGui context, so the theme is written into each window's
            // context on every frame. A change of selected_theme thereby reaches the hash.
            write_visuals(theme_visuals(app.selected_theme), ImGui::GetStyle());
            // Position and size are fixed to fill the display, so a different hash comes from the
            // contents and not from where the window landed.
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("contents", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            floating_window_spec(w).draw(app, ctx);
            // ImGui requires End() for every Begin(), whatever Begin() returned.
            ImGui::End();
            gui.end_frame();
            h = draw_data_hash();
        }
        // The waterfall image is drawn from its texture: its pixels count too.
        Mixer m{h};
        // All windows share ctx, so its textures are added for the scope window alone. Added
        // everywhere, a new waterfall line would make every window look changed.
        if (w == FloatingWindow::Scope)
            for (const auto& t : ctx.textures) m.add(t.rgba.data(), t.rgba.size());
        return m.h;
    }
    std::array<std::uint64_t, kFloatingWindowCount> draw_all(App& app) {
        // Results are stored by window value, not by position in kFloatingWindows, so the table
        // can be reordered freely.
        std::array<std::uint64_t, kFloatingWindowCount> out{};
        for (const FloatingWindowEntry& s : kFloatingWindows) out[static_cast<std::size_t>(s.window)] = drawn(s.window, app);
        return out;
    }
    std::set<ViewportId> pass(ViewMemo& memo, App& app) {
        // Requests recorded earlier, for instance while windows were being drawn, are dropped so
        // that the set holds only what this pass asked for.
        ctx.clear_records();
        memo.repaint_changed(app, ctx);
        std::set<ViewportId> ids;
        // The set folds repeated requests for one viewport into one.
        for (const auto& r : ctx.repaints()) ids.insert(r.id);
        ctx.clear_records();
        return ids;
    }

    LanguageConfig languages;
    std::array<std::unique_ptr<HeadlessImGui>, kFloatingWindowCount> guis;
    // clock_ comes from the base class, which is constructed before this member.
    FakeGuiContext ctx{clock_};
};

// One row of the table: a label for the failure trace and an edit applied once to a fresh App.
struct Change {
    const char* what;
    std::function<void(App&)> apply;
};

// The check runs one way: a window that draws differently must be asked for, while an extra
// request for a window that looks the same is not a failure.
TEST_F(WindowsFollowTheApp, EveryDrawnValueRepaintsTheWindowsThatShowIt) {
    // A new entry must leave the App in a state where the change is visible, with a value unlike
    // the one make_app() gives. Hence companion edits such as rebuild_waterfall_image() after a
    // new palette, gain or offset.
    const Change changes[] = {
        {"VFO A frequency", [](App& a) { a.frequency_a = 7'100'000; }},
        {"VFO B frequency", [](App& a) { a.frequency_b = 3'650'000; }},
        {"current frequency", [](App& a) { a.frequency = a.frequency_a = 7'100'000; a.frequency_text = "7.100000"; }},
        {"VFO A mode", [](App& a) { a.mode_a = OperatingMode::Lsb; }},
        {"VFO B mode", [](App& a) { a.mode_b = OperatingMode::Cw; }},
        {"current mode", [](App& a) { a.mode = a.mode_a = OperatingMode::Am; }},
        {"filter", [](App& a) { a.filter = a.filter_a = 3; }},
        {"VFO B filter", [](App& a) { a.filter_b = 2; }},
        {"data mode", [](App& a) { a.is_data_mode = a.is_data_mode_a = true; }},
        {"active VFO", [](App& a) { a.active_vfo = 1; }},
        {"split", [](App& a) { a.split_active = true; }},
        {"transmit", [](App& a) { a.transmitting = true; }},
        {"transmit lock", [](App& a) { a.tx_lock = true; }},
        {"tuning step", [](App& a) { a.vfo_step = 1000; }},
        {"knob angle", [](App& a) { a.knob_angle = 1.0f; }},
        {"AF gain", [](App& a) { a.af_gain = 10; }},
        {"RF gain", [](App& a) { a.rf_gain = 10; }},
        {"squelch", [](App& a) { a.squelch = 99; }},
        {"mic gain", [](App& a) { a.mic_gain = 10; }},
        {"RF power", [](App& a) { a.rf_power = 10; }},
        {"compression level", [](App& a) { a.comp_level = 10; }},
        {"monitor level", [](App& a) { a.monitor_level = 10; }},
        {"NB level", [](App& a) { a.noise_blanker_level = 10; }},
        {"NR level", [](App& a) { a.noise_reduction_level = 10; }},
        {"USB RX level", [](App& a) { a.usb_rx_level = 10; }},
        {"USB TX level", [](App& a) { a.usb_tx_level = 10; }},
        {"preamp", [](App& a) { a.preamp = 2; }},
        {"AGC", [](App& a) { a.agc = 1; }},
        {"attenuator", [](App& a) { a.attenuator = true; }},
        {"tuner", [](App& a) { a.tuner = true; }},
        {"noise blanker", [](App& a) { a.noise_blanker = true; }},
        {"noise reduction", [](App& a) { a.noise_reduction = true; }},
        {"S-meter", [](App& a) { a.meters.s_meter = 120; }},
        {"power meter", [](App& a) { a.transmitting = true; a.meters.power = 100; }},
        {"SWR meter", [](App& a) { a.transmitting = true; a.meters.swr = 40; }},
        {"ALC meter", [](App& a) { a.transmitting = true; a.meters.alc = 60; }},
        {"compression meter", [](App& a) { a.transmitting = true; a.meters.compression = 60; }},
        {"scope line", [](App& a) { push_scope_line(a.scope, std::vector<std::uint8_t>(475, 120)); }},
        {"scope span", [](App& a) { a.scope.span = 100'000; }},
        {"scope switch", [](App& a) { a.scope.enabled = false; }},
        {"waterfall palette", [](App& a) { a.scope.palette = 3; rebuild_waterfall_image(a.scope); }},
        {"waterfall gain", [](App& a) { a.scope.gain = 2.0f; rebuild_waterfall_image(a.scope); }},
        {"waterfall offset", [](App& a) { a.scope.offset = 10.0f; rebuild_waterfall_image(a.scope); }},
        {"a memory added", [](App& a) { a.memory_list.push_back({3, "✈️ AVIATION & VOLMET", "Shannon", 5'505'000, OperatingMode::Usb, false, 1, 0}); }},
        {"a memory renamed", [](App& a) { a.right_panel_tab = 1; a.memory_list[0].name = "RFI Afrique"; }},
        {"probable stations", [](App& a) { a.eibi_nearby.push_back({14'075'000, "Radio C", "0000-2400", "E", "Eu"}); }},
        {"EiBi search results", [](App& a) { a.right_panel_tab = 2; a.eibi_search_results.clear(); }},
        {"EiBi search text", [](App& a) { a.right_panel_tab = 2; a.eibi_search_text = "Radio"; }},
        {"bands page tab", [](App& a) { a.right_panel_tab = 1; }},
        {"download status", [](App& a) { a.right_panel_tab = 2; a.download_status_texts.push_back("Téléchargement..."); }},
        {"theme MediumDark", [](App& a) { a.selected_theme = Theme::MediumDark; }},
        {"theme Colorful", [](App& a) { a.selected_theme = Theme::Colorful; }},
        {"theme Light", [](App& a) { a.selected_theme = Theme::Light; }},
        {"language English", [](App& a) { a.language.active_language = "en"; }},
        {"language Russian", [](App& a) { a.language.active_language = "ru"; }},
        {"link running", [](App& a) { a.link_running = true; }},
        {"radio answered", [](App& a) { a.link_running = a.radio_answered = true; }},
        {"radio model", [](App& a) { a.selected_radio = RadioModel::Ic705; }},
        {"keyer running", [](App& a) { a.keyer.running = true; }},
        {"keyer phase", [](App& a) { a.keyer.running = true; a.keyer.phase = BeaconPhase::Receiving; a.keyer.phase_length = std::chrono::seconds(10); }},
        {"keyer slot selected", [](App& a) { a.keyer.selected_slot = 3; }},
        {"keyer slot label", [](App& a) { a.keyer.slots[0].label = "CQ DX"; }},
        {"keyer slot duration", [](App& a) { a.keyer.slots[0].tx_duration = 7.5f; }},
        {"keyer card status", [](App& a) { a.keyer.card_status = "Carte introuvable"; }},
        {"keyer message", [](App& a) { a.keyer.message = "Erreur MP3"; }},
        {"memory form name", [](App& a) { a.mem_form_name = "Nouvelle"; }},
        {"memory form frequency", [](App& a) { a.mem_form_frequency_text = "7.1"; }},
        {"memory form mode", [](App& a) { a.mem_form_mode = OperatingMode::Fm; }},
        {"memory form data", [](App& a) { a.mem_form_is_data = true; }},
        {"memory form editing", [](App& a) { a.mem_form_editing_id = 1; }},
        {"settings CSV path", [](App& a) { a.settings_csv_path = "sauvegarde.csv"; }},
        {"CSV status", [](App& a) { a.csv_status = "Paramètres importés"; }},
        {"port name", [](App& a) { a.port_name = "/dev/ttyUSB7"; }},
        {"baud rate", [](App& a) { a.baud_rate = 19200; }},
        {"connection mode", [](App& a) { a.connection_mode = ConnectionMode::Client; }},
        {"server address", [](App& a) { a.connection_mode = ConnectionMode::Client; a.network_client_ip = "10.0.0.2"; }},
        {"TCP port", [](App& a) { a.connection_mode = ConnectionMode::Server; a.network_server_port = 50010; }},
        {"virtual port", [](App& a) { a.serial_ports = {"/dev/pts/9"}; a.proxy_port_name = "/dev/pts/9"; }},
        {"receive monitor", [](App& a) { a.rx_audio_monitor = true; }},
        {"performance profile", [](App& a) { a.performance_profile = PerformanceProfile::Dynamic; }},
        {"levels window shown", [](App& a) { a.show_gains_window = false; }},
        {"clock window shown", [](App& a) { a.show_clock_window = false; }},
        {"information text", [](App& a) { a.info_text = "Autre aide"; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        auto app = make_app();
        ViewMemo memo;
        // The first pass only fills the empty memo, so its requests are ignored.
        pass(memo, *app);
        const auto before = draw_all(*app);
        // All windows were drawn since the last pass, so this also shows that drawing alone does
        // not count as a change.
        EXPECT_TRUE(pass(memo, *app).empty()) << "nothing changed, nothing repainted";
        c.apply(*app);
        // The pass comes before the second drawing, so its requests rest on the edit alone and not
        // on anything drawing might write into the App.
        const std::set<ViewportId> repainted = pass(memo, *app);
        const auto after = draw_all(*app);
        bool some_window_changed = false;
        for (const FloatingWindowEntry& s : kFloatingWindows) {
            const auto i = static_cast<std::size_t>(s.window);
            // The flag is read after the change. A window that the change itself hid is skipped
            // and does not count as changed.
            if (before[i] == after[i] || !s.show_flag(*app)) continue;
            some_window_changed = true;
            EXPECT_TRUE(repainted.count(floating_window_id(s.window))) << s.viewport_key << " drew something else";
        }
        // Without this, a change drawn nowhere would pass, since the loop above would have had
        // nothing to check.
        EXPECT_TRUE(some_window_changed) << "the change is drawn somewhere";
    }
}

// The loop's own pass: a change made by one window reaches the others, and
// the bar follows its own texts.
TEST_F(WindowsFollowTheApp, TheLoopRepaintsWhatAPassChanged) {
    // The loop's logic alone, as the other frame tests run it: no toolkit frame.
    ImGui::SetCurrentContext(nullptr);
    auto app = make_app();
    for (const FloatingWindowEntry& s : kFloatingWindows) s.show_flag(*app) = s.kind == ShellKind::View;
    app->keyer.show_window = false;
    FramePacer pacer;
    // This test has its own context, so its requests stay apart from those in the fixture's ctx.
    // The context and the pacer are kept through all the passes below.
    FakeGuiContext live{clock_};
    update_frame(*app, live, default_link_launch(), pacer);
    live.clear_records();
    update_frame(*app, live, default_link_launch(), pacer);
    // Reading also clears, so each call returns only the requests made since the previous one.
    const auto ids = [&] {
        std::set<ViewportId> out;
        for (const auto& r : live.repaints()) out.insert(r.id);
        live.clear_records();
        return out;
    };
    // Called for its clearing alone: the requests of the second warm-up pass are thrown away.
    ids();
    clock_.advance(std::chrono::seconds(1));
    update_frame(*app, live, default_link_launch(), pacer);
    const std::set<ViewportId> idle = ids();
    // Only named windows are checked, not an empty set, because the clock has moved on by a second
    // and a window showing the time may rightly ask for a frame.
    EXPECT_FALSE(idle.count(floating_window_id(FloatingWindow::Vfo))) << "an idle pass repaints nothing";
    EXPECT_FALSE(idle.count(floating_window_id(FloatingWindow::Mid)));

    // A band click: the bands window sets the frequency in its own frame.
    app->frequency = app->frequency_a = 7'100'000;
    app->mode = app->mode_a = OperatingMode::Lsb;
    clock_.advance(std::chrono::seconds(1));
    update_frame(*app, live, default_link_launch(), pacer);
    const std::set<ViewportId> after_band = ids();
    EXPECT_TRUE(after_band.count(floating_window_id(FloatingWindow::Vfo)));
    EXPECT_TRUE(after_band.count(floating_window_id(FloatingWindow::Scope)));
    // The levels do not depend on frequency or mode, so a request here would mean that the pass
    // repaints more than what changed.
    EXPECT_FALSE(after_band.count(floating_window_id(FloatingWindow::Gains)));

    // The link's status is on the bar.
    app->status_text = "Port fermé";
    clock_.advance(std::chrono::seconds(1));
    update_frame(*app, live, default_link_launch(), pacer);
    // The bar belongs to the root viewport, not to a floating window, so its request carries the
    // root's id.
    EXPECT_TRUE(ids().count(platform::gui::ROOT_VIEWPORT));
}

}  // namespace
}  // namespace quorvan
