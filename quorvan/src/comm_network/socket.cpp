/*
 * Closes owned descriptors and gives TCP streams quick loss detection and a send that does not
 * wait for the peer.
 */
#include "comm_network/socket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace quorvan {

void Socket::close() {
    if (fd >= 0) ::close(fd);
    // Cleared so that the destructor, after an explicit close, does not close a descriptor number
    // reused since.
    fd = -1;
}

void set_dead_peer_detection(int fd) {
    const int on = 1;
    const int idle_s = 5, interval_s = 1, probes = 3;
    const unsigned user_timeout_ms = 10'000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    // Bytes the peer never acknowledges end the stream too, keep-alive or not.
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
}

bool send_all(int fd, std::span<const std::uint8_t> bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed stream into an error instead of a SIGPIPE, which
        // would end the process by default.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full buffer lands here as EAGAIN, perhaps after part of the bytes has gone out.
        error = platform::os_error_text(n < 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace quorvan
