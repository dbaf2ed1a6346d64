/*
 * Opens an SDL window with an OpenGL context, prepares the ImGui fonts and runs the frame loop
 * until the window is closed. Each turn waits for input or a timeout, feeds the events to ImGui,
 * lets the application draw through update_voip_window, then renders and swaps. Fonts are added,
 * built and painted with emoji before the first frame, because that is when the OpenGL backend
 * uploads the atlas. The application lives in a scope inside the SDL and ImGui setup, so it is
 * destroyed before either is torn down.
 */
#include "gui_host.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>

#include <cstdio>
#include <filesystem>

#include "emoji_glyphs.hpp"
#include "voip_app.hpp"
#include "voip_window.hpp"

namespace velmora {

namespace {

constexpr const char* TEXT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* EMOJI_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr Uint32 FRAME_INTERVAL_MS = 30;  // bars and dot follow the audio without input

// Reads SDL's last error, so it must run before any cleanup call that could replace it. The 1 it
// returns serves as the exit status.
int gui_error(const char* what) {
    std::fprintf(stderr, "Error: %s: %s\n", what, SDL_GetError());
    std::fflush(stderr);
    return 1;
}

ImFont* add_font(ImFontAtlas& atlas, const char* path, float size) {
    // ImGui asserts on a font file it cannot open, so a missing one is turned into null here.
    if (!std::filesystem::exists(path)) return nullptr;
    // Inclusive first and last pairs, ended by 0. ImGui keeps the pointer until the atlas is
    // built, hence static.
    static const ImWchar ranges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2190, 0x27BF, 0};
    return atlas.AddFontFromFileTTF(path, size, nullptr, ranges);
}

WindowFonts load_fonts(EmojiGlyphs& emoji) {
    ImGuiIO& io = ImGui::GetIO();
    WindowFonts fonts;
    ImFont* body = add_font(*io.Fonts, TEXT_FONT, 15.f);
    // The first font in the atlas is the one ImGui uses by default, so the body font or its
    // fallback has to be added before the heading and button fonts.
    if (!body) io.Fonts->AddFontDefault();
    fonts.heading = add_font(*io.Fonts, BOLD_FONT, 20.f);
    fonts.button = add_font(*io.Fonts, TEXT_FONT, 18.f);
    static const unsigned marks[] = {0x1F7E2, 0x1F534};
    // The emoji join the button font at its own 18 pixels; without that font there is nothing to
    // attach them to.
    if (fonts.button) reserve_emoji(*io.Fonts, fonts.button, marks, 2, 18, emoji);
    return fonts;
}

}  // namespace

int run_voip_gui() {
    // Hints and GL attributes take effect at window creation, so both are set before it. "0" asks
    // X11 not to bypass the compositor for this window.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) return gui_error("SDL");
    // Without sound the window still opens, with empty device lists.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) std::fprintf(stderr, "Audio indisponible: %s\n", SDL_GetError());

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_WIDTH,
                                          WINDOW_HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        int rc = gui_error("fenêtre");
        SDL_Quit();
        return rc;
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        int rc = gui_error("OpenGL");
        SDL_DestroyWindow(window);
        SDL_Quit();
        return rc;
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No imgui.ini is read or written.
    io.IniFilename = nullptr;
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
    EmojiGlyphs emoji;
    WindowFonts fonts = load_fonts(emoji);
    io.Fonts->Build();
    paint_emoji(*io.Fonts, emoji, EMOJI_FONT);
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 150");

    {
        // Held in this block so that its destructor runs while SDL and ImGui are still up.
        std::unique_ptr<VoipApp> app = create_voip_app();
        bool running = true;
        while (running) {
            SDL_Event e;
            // Sleep until input or the next paced frame.
            if (SDL_WaitEventTimeout(&e, static_cast<int>(FRAME_INTERVAL_MS))) {
                do {
                    ImGui_ImplSDL2_ProcessEvent(&e);
                    if (e.type == SDL_QUIT) running = false;
                    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                        e.window.windowID == SDL_GetWindowID(window))
                        running = false;
                } while (SDL_PollEvent(&e));
            }
            if (!running) break;
            // Nothing is drawn while minimised; the event wait above still paces the loop, so this
            // does not spin.
            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) continue;
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            // The backend derives the pointer from the global position minus the window
            // position, which goes stale when something else moves the window; the
            // window-relative position SDL tracks from motion events has the last word.
            if (SDL_GetMouseFocus() == window) {
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                // Queued after the backend's own position and before NewFrame, so this one wins.
                io.AddMousePosEvent(static_cast<float>(mx), static_cast<float>(my));
            }
            ImGui::NewFrame();
            update_voip_window(*app, fonts);
            ImGui::Render();
            glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            SDL_GL_SwapWindow(window);
        }
        // Closing ends a streaming run as STOP does, then releases the runtime.
    }

    // Teardown runs in reverse: the renderer backend frees its GL objects while the context still
    // exists, and both backends go before the ImGui context they are attached to.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

}  // namespace velmora
