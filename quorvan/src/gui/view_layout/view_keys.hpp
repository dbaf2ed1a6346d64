#pragma once
// What each window draws of the App, folded into one value per window (its
// view key). After every pass of the loop a shown window whose key changed is
// asked for a frame, so no change site has to name the windows that show it.
// What a window draws from elsewhere (the clock's second, a blink, a text
// being typed) keeps its own timed repaint.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "gui/app/app.hpp"
#include "gui/view_layout/contents_top_bar.hpp"
#include "gui/view_layout/floating_window_table.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// A running 64-bit FNV-1a hash of the values a window reads.
class ViewKey {
public:
    template <class T>
        requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
    ViewKey& operator<<(T v) {
        mix(&v, sizeof v);
        return *this;
    }
    ViewKey& operator<<(std::string_view s);
    ViewKey& operator<<(const std::string& s) { return *this << std::string_view(s); }
    ViewKey& operator<<(const char* s) { return *this << std::string_view(s); }
    ViewKey& operator<<(const std::vector<std::uint8_t>& bytes);
    ViewKey& operator<<(platform::SteadyTime t) { return *this << t.time_since_epoch().count(); }
    ViewKey& operator<<(platform::Duration d) { return *this << d.count(); }
    template <class T>
    ViewKey& operator<<(const std::optional<T>& v) {
        *this << v.has_value();
        if (v) *this << *v;
        return *this;
    }
    template <class T>
    ViewKey& operator<<(const std::vector<T>& items) {
        *this << items.size();
        for (const T& x : items) *this << x;
        return *this;
    }
    std::uint64_t value() const { return hash_; }

private:
    void mix(const void* data, std::size_t size);
    std::uint64_t hash_ = 14695981039346656037ull;
};
ViewKey& operator<<(ViewKey& key, const MemoryEntry& m);
ViewKey& operator<<(ViewKey& key, const EibiStation& s);

// The windows' key functions, named in the window table.
void vfo_view_key(const App& app, ViewKey& key);
void metering_view_key(const App& app, ViewKey& key);
void bands_view_key(const App& app, ViewKey& key);
void scope_view_key(const App& app, ViewKey& key);
void keyer_view_key(const App& app, ViewKey& key);
void clock_view_key(const App& app, ViewKey& key);
void menu_view_key(const App& app, ViewKey& key);
void memory_manager_view_key(const App& app, ViewKey& key);
void config_view_key(const App& app, ViewKey& key);
void info_view_key(const App& app, ViewKey& key);
void csv_view_key(const App& app, ViewKey& key);
void gains_view_key(const App& app, ViewKey& key);

// The whole key of one window: its own values, the theme and the language.
std::uint64_t window_view_key(FloatingWindow w, const App& app);

// The keys as the previous pass left them.
class ViewMemo {
public:
    // Asks for a frame of the main window and of each shown floating window
    // whose key differs from the previous call's (or that has none yet).
    void repaint_changed(App& app, platform::gui::GuiContext& ctx);

private:
    std::optional<TopBarView> bar_;
    std::array<std::optional<std::uint64_t>, kFloatingWindowCount> keys_{};
};

}  // namespace quorvan
