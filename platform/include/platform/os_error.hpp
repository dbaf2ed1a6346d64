#pragma once
#include <string>

namespace platform {
// "<strerror text> (os error N)", the form every console line uses for system errors.
std::string os_error_text(int err);
std::string last_os_error_text();
}  // namespace platform
