#pragma once
// The frame steps that watch the radio link from the GUI side: paced frequency
// sends, the reconnection timer, the link's status texts and the EiBi refresh.
#include <optional>
#include <string>
#include <string_view>

#include "gui/app/app.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/radio_events.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

inline constexpr platform::Duration kFrequencySendInterval = std::chrono::milliseconds(50);
inline constexpr platform::Duration kFrequencyRecheck = std::chrono::milliseconds(10);
inline constexpr platform::Duration kReconnectDelay = std::chrono::milliseconds(1500);
inline constexpr platform::Duration kReconnectRecheck = std::chrono::milliseconds(100);
inline constexpr std::string_view kReconnectText = "Réaffectation USB... Reconnexion dans 1.5s";
inline constexpr std::string_view kReconnectFailedPrefix = "Échec reconnexion automatique : ";

// At most one SetFrequency per 50 ms; the latest value always goes out.
void send_pending_frequency(App& app, platform::gui::GuiContext& ctx);
// Calls connect once reconnect_deadline has passed.
void run_reconnect_timer(App& app, platform::gui::GuiContext& ctx,
                         const LinkLaunch& launch = default_link_launch());
// Acts on the drain's status texts: resynchronise, or end the link (and
// schedule a reconnection while attempts remain).
void apply_link_status(App& app, platform::gui::GuiContext& ctx, DrainOutcome& drain);
// Reruns the two EiBi look-ups after the radio reported a new frequency.
void refresh_eibi_lists(App& app, platform::gui::GuiContext& ctx, bool eibi_refresh);

}  // namespace quorvan
