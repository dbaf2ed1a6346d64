#pragma once
// The per-frame loop of the main window and the frame pacer that the main
// window and the operating windows share.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "gui/app/app.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/view_layout/view_keys.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

inline constexpr platform::Duration kFrameInterval = std::chrono::milliseconds(16);
inline constexpr platform::Duration kUncountedGap = std::chrono::milliseconds(1);
inline constexpr platform::Duration kIdlePause = std::chrono::milliseconds(1500);
inline constexpr std::uint32_t kForcedFrames = 10;

// Frames of one window at least 16 ms apart, and a burst of 10 repaints
// (for whichever windows draw next) after any window was idle over 1.5 s.
class FramePacer {
public:
    // Paces the window being drawn in `ctx`; true when this call used one
    // forced repaint. `uncapped` never sleeps.
    bool pace(platform::gui::GuiContext& ctx, bool uncapped);
    // What the windows showed and what was saved at the end of the previous pass.
    ViewMemo views;
    SettingsFollower settings;

private:
    std::mutex mutex_;
    std::map<platform::gui::ViewportId, platform::SteadyTime> last_frame_;
    std::atomic<std::uint32_t> forced_left_{0};
};

// The process's pacer.
bool pace_frame(platform::gui::GuiContext& ctx, bool uncapped);

// Called with each step's name before it runs (tests follow the order).
using FrameObserver = std::function<void(std::string_view step)>;

// The toolkit's per-frame callback of the main window.
void update(App& app, platform::gui::GuiContext& ctx);
void update_frame(App& app, platform::gui::GuiContext& ctx);
// The same with the link launch and a step observer given.
void update_frame(App& app, platform::gui::GuiContext& ctx, const LinkLaunch& launch, FramePacer& pacer,
                  const FrameObserver& observer = {});

}  // namespace quorvan
