#pragma once
// The link thread of the local connection mode.
#include <string>
#include <string_view>

#include "comm/link_params.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// The processor the link thread pins itself to.
inline constexpr int kLinkProcessor = 2;

inline constexpr std::string_view kSerialWatchdogLine =
    "⚠️ Watchdog : pas de réponse. Passage en mode VEILLE asynchrone.\n";

// The status and console text when somebody else holds the radio's port.
std::string busy_port_status(const std::string& endpoint, const std::string& error);

// The CI-V engine on the radio's serial port, until it carries out Shutdown or
// sees stop_flag. Owns `params`; its lifetime token goes last, once the port is
// released.
void run_serial_link(LinkParams params, platform::Clock& clock = platform::system_clock());

}  // namespace quorvan
