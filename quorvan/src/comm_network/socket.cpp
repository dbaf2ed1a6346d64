#include "comm_network/socket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace quorvan {

void Socket::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool send_all(int fd, std::span<const std::uint8_t> bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        error = platform::os_error_text(n < 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace quorvan
