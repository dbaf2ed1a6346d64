#pragma once
// The one place console lines go: standard output and error, flushed at once
// so the lines keep their order with a child's or another thread's. A test
// puts its own sink in place instead of redirecting descriptors.
#include <functional>
#include <string_view>

namespace platform {

enum class ConsoleStream { Out, Err };

using ConsoleSink = std::function<void(ConsoleStream, std::string_view)>;

void console_out(std::string_view text);
void console_err(std::string_view text);

// Puts `sink` in place of the standard streams (an empty one puts them back)
// and gives the one it replaces. The sink is called under a lock, one text at a time.
ConsoleSink swap_console_sink(ConsoleSink sink);

}  // namespace platform
