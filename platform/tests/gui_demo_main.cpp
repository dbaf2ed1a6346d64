// A bar at (0, 0) and two floating windows with accents, Cyrillic and
// colour emoji. Options: --gpu (GPU-API renderer), --quit-after-ms N,
// --tick-ms N (each floating window asks for a frame every N ms),
// --type-burst TEXT (window A's field is typed TEXT as one pass of events,
// the last key still held; it prints the field at each change). The button
// of window A closes window B.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "imgui.h"
#include "platform/gui/context.hpp"
#include "platform/gui/text.hpp"

namespace gui = platform::gui;

// X11 and D-Bus keep allocations until the process ends: not ours to report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

struct Options {
    gui::Renderer renderer = gui::Renderer::OpenGl;
    long quit_after_ms = 0;
    long tick_ms = 0;
    std::string type_burst;
};

// The native window with this title, looked up as SDL numbers them.
SDL_Window* window_titled(const char* title) {
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id); w && std::strcmp(SDL_GetWindowTitle(w), title) == 0) return w;
    return nullptr;
}

// What SDL queues for fast typing, all before the next look at the queue:
// per character its key press, its text and its release; the last key is
// still down.
void push_typing(SDL_Window* window, const std::string& text) {
    const Uint32 id = SDL_GetWindowID(window);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const SDL_Keycode key = c >= 'A' && c <= 'Z' ? SDL_Keycode(c - 'A' + 'a') : SDL_Keycode(c);
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&e);
        SDL_Event t{};
        t.type = SDL_TEXTINPUT;
        t.text.windowID = id;
        t.text.text[0] = c;
        SDL_PushEvent(&t);
        if (i + 1 == text.size()) break;
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

void fill_window(const char* name, ImU32 colour) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
}

void text(const char* utf8) { ImGui::TextUnformatted(gui::display_text(utf8).c_str()); }

class Demo final : public gui::Application {
public:
    Demo(Options o, gui::GuiContext& ctx) : options_(o) {
        start_ = ctx.clock().now();
        std::vector<std::uint8_t> pixels(64 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                auto* p = &pixels[(y * 64 + x) * 4];
                p[0] = static_cast<std::uint8_t>(x * 4);
                p[1] = static_cast<std::uint8_t>(y * 8);
                p[2] = 200;
                p[3] = 255;
            }
        texture_ = ctx.load_texture("demo_gradient", 64, 32, pixels, gui::TextureFilter::Linear);
    }

    ~Demo() override {
        std::printf("frames: root=%d a=%d b=%d\n", frames_[0], frames_[1], frames_[2]);
        std::fflush(stdout);
    }

    void update(gui::GuiContext& ctx) override {
        ++frames_[0];
        const auto elapsed = ctx.clock().now() - start_;
        if (options_.quit_after_ms > 0) {
            const auto limit = std::chrono::milliseconds(options_.quit_after_ms);
            if (elapsed >= limit) ctx.send_viewport_cmd(gui::ViewportCommand::close());
            else ctx.request_repaint_after(limit - elapsed);
        }
        fill_window("bar", IM_COL32(20, 20, 25, 255));
        text("🟢 Démo – barre principale · Réception");
        ImGui::End();

        ctx.show_viewport_immediate(
            gui::viewport_id_from_key("demo_a"),
            gui::ViewportBuilder{}
                .with_title("🟢 Fenêtre A — Привет")
                .with_position({100, 100})
                .with_inner_size({420, 260})
                .with_min_inner_size({300, 200}),
            [this](gui::GuiContext& c) {
                ++frames_[1];
                fill_window("a", IM_COL32(18, 18, 22, 255));
                ImGui::SetWindowFontScale(1.0f);
                text("🟢 ⚠️ 🔴 📥 📻 ✈️ ⏰");
                text("Réception & Métrologie — éèàçù ÉÀ");
                text("Привет, мир! Частота 14.074 МГц");
                if (ImGui::Button("Bouton")) {
                    std::printf("clic %d\n", ++clicks_);
                    std::fflush(stdout);
                    c.request_repaint_of(gui::ROOT_VIEWPORT);
                }
                ImGui::Text("clics : %d", clicks_);
                if (!options_.type_burst.empty()) typed_field();
                tick(c);
                ImGui::End();
            });
        // The button closes window B: the others must draw on, fonts and all.
        if (clicks_ > 0) return;
        ctx.show_viewport_immediate(
            gui::viewport_id_from_key("demo_b"),
            gui::ViewportBuilder{}
                .with_title("📻 Fenêtre B ✈️ ⏰")
                .with_position({600, 100})
                .with_inner_size({420, 260}),
            [this](gui::GuiContext& c) {
                ++frames_[2];
                fill_window("b", IM_COL32(18, 18, 22, 255));
                text("📻 Radio ✈️ ⏰ 📥");
                text("Horloge Station ⏰ UTC");
                ImGui::Image(c.texture_id(texture_), ImVec2(128, 64));
                tick(c);
                ImGui::End();
            });
    }

private:
    // Focused from its first frame; the burst goes once the field is active.
    void typed_field() {
        if (frames_[1] == 1) ImGui::SetKeyboardFocusHere();
        const std::string before = field_;
        ImGui::InputText("##typed", field_, sizeof field_);
        if (ImGui::IsItemActive() && !burst_sent_) {
            burst_sent_ = true;
            if (SDL_Window* w = window_titled("🟢 Fenêtre A — Привет")) push_typing(w, options_.type_burst);
            std::printf("rafale\n");
            std::fflush(stdout);
        }
        if (before != field_) {
            std::printf("saisi : %s\n", field_);
            std::fflush(stdout);
        }
    }

    void tick(gui::GuiContext& c) {
        if (options_.tick_ms > 0) c.request_repaint_after(std::chrono::milliseconds(options_.tick_ms));
    }

    Options options_;
    platform::SteadyTime start_;
    gui::TextureHandle texture_ = 0;
    int frames_[3] = {0, 0, 0};
    int clicks_ = 0;
    char field_[256] = {};
    bool burst_sent_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gpu") == 0) o.renderer = gui::Renderer::GpuApi;
        else if (std::strcmp(argv[i], "--quit-after-ms") == 0 && i + 1 < argc) o.quit_after_ms = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--tick-ms") == 0 && i + 1 < argc) o.tick_ms = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--type-burst") == 0 && i + 1 < argc) o.type_burst = argv[++i];
    }
    gui::NativeOptions native;
    native.renderer = o.renderer;
    native.viewport = gui::ViewportBuilder{}
                          .with_title("Démo barre")
                          .with_position({0, 0})
                          .with_inner_size({900, 45})
                          .with_resizable(false)
                          .with_minimize_button(false)
                          .with_always_on_top(true)
                          .with_icon(gui::IconData{});
    auto error = gui::run_native("Démo barre", native, [o](gui::CreationContext& cc) {
        return std::make_unique<Demo>(o, cc.ctx);
    });
    if (error) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        std::fflush(stderr);
        return 1;
    }
    return 0;
}
