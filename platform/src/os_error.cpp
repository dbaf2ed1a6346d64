/*
 * Formats errno values as text; the last-error form must run before another call changes errno.
 */
#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace platform {
std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}
std::string last_os_error_text() { return os_error_text(errno); }
}  // namespace platform
