#pragma once
// The link thread of the server connection mode.
#include "comm/link_params.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// Runs no CI-V engine: runs the TCP-serial bridge, which lends the radio's
// serial port, on its own thread until stop_flag. Reads no command, sends
// no event. Owns `params`; its lifetime token goes last, once the bridge has
// released the port.
void run_server_link(LinkParams params, platform::Clock& clock = platform::system_clock());

}  // namespace quorvan
