// Every fixed label of the windows is readable whole in every language: the
// bar and each floating window are drawn at their opening size with the
// program's fonts, and every text the toolkit draws is seen as it goes to
// the draw list (the linker hands ImDrawList::AddText and ImGui::ItemAdd to
// the hooks below). A text is cut when it runs past the clip rectangle it
// is drawn in; a label runs onto a neighbour when it overlaps an item of its
// window that does not hold it whole, and is too small to read below the
// smallest size a label may be shrunk to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <cfloat>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app_working_dir.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/app/language.hpp"
#include "gui/scope/scope_state.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/theme.hpp"
#include "gui/view/widgets.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "main/drawn_glyphs.hpp"
#include "main/startup.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/fake_context.hpp"
#include "platform/gui/text.hpp"
#include "program_run.hpp"

namespace {

struct SeenItem {
    ImGuiWindow* window;
    ImRect rect;
};
struct SeenText {
    ImGuiWindow* window;
    std::string text;
    float size;
    ImRect rect;
    ImRect clip;
};

bool recording = false;
bool in_short_add_text = false;
std::vector<SeenItem> seen_items;
std::vector<SeenText> seen_texts;

// The window whose draw list this is; null for the shared overlay lists.
ImGuiWindow* window_of(const ImDrawList* list) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->DrawList == list) return w;
    return nullptr;
}

void see_text(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, const char* begin,
              const char* end, float wrap_width, const ImVec4* fine_clip) {
    if (!recording || !begin) return;
    if (!end) end = begin + std::strlen(begin);
    if (begin == end) return;
    if (!font) font = list->_Data->Font;
    if (size == 0.0f) size = list->_Data->FontSize;
    ImGuiWindow* window = window_of(list);
    if (!window) return;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap_width, begin, end);
    ImRect clip(list->_ClipRectStack.back());
    if (fine_clip) clip.ClipWith(ImRect(*fine_clip));
    seen_texts.push_back(
        {window, std::string(begin, end), size, ImRect(pos, {pos.x + extent.x, pos.y + extent.y}), clip});
}

}  // namespace

extern "C" {
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList*, const ImFont*, float,
                                                                          const ImVec2&, ImU32, const char*,
                                                                          const char*, float, const ImVec4*);
void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* self, const ImFont* font,
                                                                          float size, const ImVec2& pos, ImU32 col,
                                                                          const char* begin, const char* end,
                                                                          float wrap_width, const ImVec4* clip) {
    if (!in_short_add_text) see_text(self, font, size, pos, begin, end, wrap_width, clip);
    __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, font, size, pos, col, begin, end,
                                                                         wrap_width, clip);
}
void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList*, const ImVec2&, ImU32, const char*, const char*);
void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2& pos, ImU32 col,
                                                      const char* begin, const char* end) {
    see_text(self, nullptr, 0.0f, pos, begin, end, 0.0f, nullptr);
    in_short_add_text = true;
    __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(self, pos, col, begin, end);
    in_short_add_text = false;
}
bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect&, ImGuiID, const ImRect*, ImGuiItemFlags);
bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav, ImGuiItemFlags flags) {
    const bool shown = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav, flags);
    if (recording && shown) seen_items.push_back({GImGui->CurrentWindow, bb});
    return shown;
}
}

namespace quorvan {
namespace {

constexpr float kSlack = 0.5f;  // sub-pixel rounding of the layout

bool holds(const ImRect& outer, const ImRect& inner) {
    return inner.Min.x >= outer.Min.x - kSlack && inner.Max.x <= outer.Max.x + kSlack &&
           inner.Min.y >= outer.Min.y - kSlack && inner.Max.y <= outer.Max.y + kSlack;
}
bool overlaps(const ImRect& a, const ImRect& b) {
    return a.Min.x < b.Max.x - kSlack && b.Min.x < a.Max.x - kSlack && a.Min.y < b.Max.y - kSlack &&
           b.Min.y < a.Max.y - kSlack;
}

std::string describe(const ImRect& r) {
    std::ostringstream o;
    o << "(" << r.Min.x << "," << r.Min.y << ")-(" << r.Max.x << "," << r.Max.y << ")";
    return o.str();
}

// The pieces of `text` between the `{}` placeholders.
std::vector<std::string> fixed_parts(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t to = std::min(text.find("{}", from), text.size());
        out.push_back(text.substr(from, to - from));
        from = to + 2;
    }
    return out;
}

// The fixed texts of a language as the windows show them: a text with
// placeholders is fixed between them, and one with soft hyphens may be
// drawn on two lines, broken at any of them.
std::vector<std::string> label_texts(const LanguageConfig& language) {
    std::vector<std::string> out;
    const auto it = language.translations.find(language.active_language);
    if (it == language.translations.end()) return out;
    const auto keep = [&](const std::string& part) {
        const std::string shown = platform::gui::display_text(part);
        if (shown.size() >= 3) out.push_back(shown);
    };
    constexpr std::string_view kSoftHyphen = "\xC2\xAD";
    for (const auto& [key, text] : it->second)
        for (const std::string& part : fixed_parts(text)) {
            keep(part);
            for (std::size_t at = part.find(kSoftHyphen); at != std::string::npos;
                 at = part.find(kSoftHyphen, at + 1)) {
                keep(part.substr(0, at));
                keep(part.substr(at + kSoftHyphen.size()));
            }
        }
    return out;
}

// What is wrong with the texts of the last frame, one line each: any text
// cut, a label (a text of the language file) drawn smaller than `smallest`
// or running onto another item.
std::vector<std::string> faults(const std::vector<std::string>& labels, float smallest) {
    std::vector<std::string> out;
    for (const SeenText& t : seen_texts) {
        // Scrolled out of its area: not on screen, nothing to read.
        if (t.rect.Max.y <= t.clip.Min.y || t.rect.Min.y >= t.clip.Max.y) continue;
        if (t.rect.Min.x < t.clip.Min.x - kSlack || t.rect.Max.x > t.clip.Max.x + kSlack)
            out.push_back("\"" + t.text + "\" " + describe(t.rect) + " cut by " + describe(t.clip));
        // Overlaps count for labels only: a memory category lies beside its
        // fold arrow, over the arrow's hit area, which draws nothing there.
        const bool label = std::any_of(labels.begin(), labels.end(),
                                       [&](const std::string& l) { return t.text.find(l) != std::string::npos; });
        if (!label) continue;
        if (t.size < smallest - 0.01f)
            out.push_back("\"" + t.text + "\" drawn at " + std::to_string(t.size) + " points, below the smallest " +
                          std::to_string(smallest));
        // What of it is on screen.
        ImRect shown = t.rect;
        shown.ClipWith(t.clip);
        for (const SeenItem& item : seen_items) {
            if (item.window != t.window || !overlaps(item.rect, shown) || holds(item.rect, shown)) continue;
            out.push_back("\"" + t.text + "\" " + describe(t.rect) + " runs onto an item at " + describe(item.rect));
        }
    }
    return out;
}

class LabelsFit : public testsupport::AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        const LanguageLoad load = testsupport::program_language();
        ASSERT_TRUE(load.config) << load.error;
        languages = *load.config;
    }

    // Everything open, with a row in each list.
    App make_app(const std::string& code) {
        App app;
        app.language = languages;
        app.language.active_language = code;
        app.scope = make_scope_state(475, 100);
        for (const FloatingWindowEntry& s : kFloatingWindows) s.show_flag(app) = true;
        app.keyer.show_window = true;
        app.memory_list = {{1, "📻 RADIODIFFUSION (SWL)", "RFI", 15'300'000, OperatingMode::Am, false, 1, 0}};
        app.eibi_nearby = {{14'074'000, "Radio A", "0000-2400", "E", "Eu"}};
        app.eibi_search_results = {{9'400'000, "Radio B", "1800-1900", "F", "Af"}};
        app.info_text = "Aide";
        return app;
    }

    // The program's fonts, built once for every window.
    ImFontAtlas& atlas() {
        static ImFontAtlas fonts;
        if (!fonts.IsBuilt()) {
            platform::gui::FontOptions options;
            options.sizes.assign(std::begin(kFontSizes), std::end(kFontSizes));
            options.glyphs = drawn_glyphs(languages);
            platform::gui::FontCache cache;
            platform::gui::build_font_atlas(fonts, options, cache);
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            fonts.GetTexDataAsRGBA32(&pixels, &w, &h);
        }
        return fonts;
    }

    // The faults of one window drawn at `size` (layouts settle over two frames).
    std::vector<std::string> check(ImVec2 size, App& app, const std::function<void()>& contents) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGuiContext* gui = ImGui::CreateContext(&atlas());
        ImGui::SetCurrentContext(gui);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = size;
        for (int i = 0; i < 3; ++i) {
            io.DeltaTime = 1.0f / 60.0f;
            seen_items.clear();
            seen_texts.clear();
            recording = i == 2;
            ImGui::NewFrame();
            write_visuals(theme_visuals(app.selected_theme), ImGui::GetStyle());
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            contents();
            ImGui::End();
            ImGui::Render();
            recording = false;
        }
        // The windows' own font, as a label is drawn when nothing shrinks it.
        std::vector<std::string> out = faults(label_texts(app.language), GImGui->FontBaseSize * kSmallestLabelShare);
        ImGui::DestroyContext(gui);
        ImGui::SetCurrentContext(previous);
        return out;
    }

    LanguageConfig languages;
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx{clock};
};

// A window opens at its saved size, never below its start-up floor; the
// defaults are what a new station has.
ImVec2 opening_size(const FloatingWindowEntry& w) {
    if (w.fixed_size.width > 0) return {w.fixed_size.width, w.fixed_size.height};
    return {std::max(w.defaults.width, w.startup_floor.width), std::max(w.defaults.height, w.startup_floor.height)};
}

struct State {
    const char* what;
    std::function<void(App&)> apply;
};

TEST_F(LabelsFit, NoLabelIsCutTooSmallOrRunsOntoItsNeighbours) {
    const State states[] = {
        {"at rest", [](App&) {}},
        {"linked, transmitting", [](App& a) { a.link_running = a.radio_answered = a.transmitting = true; }},
        {"memories page", [](App& a) { a.right_panel_tab = 1; }},
        {"EiBi page", [](App& a) { a.right_panel_tab = 2; }},
        {"keyer running", [](App& a) { a.keyer.running = true; }},
    };
    for (const char* code : {"fr", "en", "de", "it", "ru"}) {
        for (const State& state : states) {
            SCOPED_TRACE(std::string(code) + ", " + state.what);
            App app = make_app(code);
            state.apply(app);
            for (const std::string& f : check({900, 45}, app, [&] { show_top_panel(app, ctx); }))
                ADD_FAILURE() << "bar: " << f;
            ShellBook book;
            ShellServices services;
            services.save = [](const App&) {};
            services.draw_contents = [](FloatingWindow w, App& a, platform::gui::GuiContext& c) {
                floating_window_spec(w).draw(a, c);
            };
            services.book = &book;
            for (const FloatingWindowEntry& w : kFloatingWindows) {
                for (const std::string& f :
                     check(opening_size(w), app, [&] { w.shell(ctx, app, false, services); }))
                    ADD_FAILURE() << w.viewport_key << ": " << f;
            }
        }
    }
}

}  // namespace
}  // namespace quorvan
