#pragma once
// The link thread of the server connection mode.
#include "comm/link_params.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// Runs no CI-V engine: lends the radio's serial port to the TCP-serial bridge
// until stop_flag, then waits for the bridge to end. Reads no command, sends
// no event. Owns `params`; its lifetime token goes last, once the bridge has
// released the port.
void run_server_link(LinkParams params, platform::Clock& clock = platform::system_clock());

}  // namespace quorvan
