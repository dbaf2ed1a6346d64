/*
 * Helpers that open loopback TCP sockets and move bytes over raw descriptors with bounded waits.
 * Reading and writing also work on a pty, where socket calls and end-of-stream signs differ. Time
 * limits are measured on the steady clock or given to poll.
 */
#include "loopback.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

using Steady = std::chrono::steady_clock;

std::uint16_t free_tcp_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Bound on all addresses, so the port is free on each local interface, not just loopback.
    // Nothing reserves it after the close.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int connect_loopback(std::uint16_t port, std::chrono::milliseconds deadline) {
    const auto end = Steady::now() + deadline;
    while (Steady::now() < end) {
        // A new socket for each try, because the state of one whose connect failed is unspecified.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool write_all_fd(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_DONTWAIT makes a full buffer return EAGAIN even on a blocking socket, so the wait
        // happens in the poll below, which gives up after 2 seconds without room.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        // send() refuses descriptors that are not sockets, such as a pty; those get a plain write.
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::vector<std::uint8_t> read_fd_for(int fd, std::size_t count, std::chrono::milliseconds deadline) {
    std::vector<std::uint8_t> out;
    const auto end = Steady::now() + deadline;
    std::uint8_t buf[4096];
    while (out.size() < count) {
        // Recomputed each round, so bytes that trickle in can't stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        if (!(p.revents & POLLIN)) {
            // A pty master reports POLLHUP while its slave is closed: wait for it to reopen.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Never asks for more than is still wanted: with a count of 6 and 4 bytes held it reads at
        // most 2, and later bytes stay for the next call.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
        // EIO below is not taken as the end, since a pty master can give it while the slave is
        // closed.
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        else if (n == 0)
            break;
        else if (errno != EAGAIN && errno != EINTR && errno != EIO)
            break;
    }
    return out;
}

std::vector<std::uint8_t> drain_fd_for(int fd, std::chrono::milliseconds window) {
    // The largest size_t is a count that is never reached, so the window, the end of the stream or
    // a read error stops the reading.
    return read_fd_for(fd, static_cast<std::size_t>(-1), window);
}

bool peer_closed_within(int fd, std::chrono::milliseconds deadline) {
    const auto end = Steady::now() + deadline;
    std::uint8_t buf[256];
    while (Steady::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        // Data sent before the close is read and dropped here, since the end of the stream shows
        // only after it.
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // A reset connection counts as closed, just like an orderly end.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace testsupport
