/*
 * A background thread accepts one connection at a time, reads the request up to the blank line,
 * records its first line and sends the fixed reply. The reply's fields choose gzip, framing, a
 * stall and a false length. A pipe carries the stop signal: the accept, request and stall waits
 * poll it beside their own work, so the destructor can end them early. The recorded lines are the
 * state shared with the test, under the mutex.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>

namespace testsupport {

namespace {

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a client that hung up into an error return; without it SIGPIPE could
        // end the whole test process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::uint32_t crc32(std::string_view data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c ^= static_cast<unsigned char>(ch);
        // The reflected CRC-32 that gzip uses, bit by bit: 0 - (c & 1) is all ones when the low
        // bit is set and zero otherwise, so the polynomial is applied only for a set bit.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string gzip_stored(std::string_view data) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    std::size_t pos = 0;
    // A stored block's length field has 16 bits, so 70000 bytes become a block of 65535 and a last
    // one of 4465. The do-while gives empty data its one final block, which deflate needs.
    do {
        const std::size_t n = std::min<std::size_t>(data.size() - pos, 65535);
        const bool last = pos + n == data.size();
        out += static_cast<char>(last ? 1 : 0);
        put_le(out, static_cast<std::uint32_t>(n), 2);
        // Deflate wants the length again as its ones' complement: 1000 is 0x03E8, so this is
        // 0xFC17.
        put_le(out, static_cast<std::uint32_t>(~n & 0xFFFF), 2);
        out.append(data.substr(pos, n));
        pos += n;
    } while (pos < data.size());
    put_le(out, crc32(data), 4);
    put_le(out, static_cast<std::uint32_t>(data.size()), 4);
    return out;
}

LoopbackHttpServer::LoopbackHttpServer(HttpReply reply) : reply_(std::move(reply)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads the choice back. The socket listens
    // before the thread starts, so a client that connects right after construction waits in the
    // backlog.
    a.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    const char byte = 1;
    // Nobody reads this byte, so the pipe stays readable and later polls see the stop as well. The
    // descriptors are closed only after the join, since the thread uses them until then.
    [[maybe_unused]] const ssize_t n = ::write(stop_pipe_[1], &byte, 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string LoopbackHttpServer::base_address() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackHttpServer::request_lines() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::serve() {
    while (true) {
        std::array<pollfd, 2> p{{{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}}};
        if (::poll(p.data(), p.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents != 0) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        ::close(fd);
    }
}

void LoopbackHttpServer::answer(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        std::array<pollfd, 2> p{{{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}}};
        // The 5 seconds apply to each wait for more bytes, not to the whole request. A request
        // that ends before its blank line is neither recorded nor answered.
        if (::poll(p.data(), p.size(), 5000) <= 0 || p[1].revents != 0) return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard lock(mutex_);
        // Recorded before the reply goes out, so a client holding its reply finds its line in
        // request_lines().
        requests_.push_back(request.substr(0, request.find("\r\n")));
    }
    const std::string body = reply_.gzip ? gzip_stored(reply_.body) : reply_.body;
    std::string head = "HTTP/1.1 " + std::to_string(reply_.status) + " Fixture\r\nContent-Type: " +
                       reply_.content_type + "\r\nConnection: close\r\n";
    if (reply_.gzip) head += "Content-Encoding: gzip\r\n";
    if (reply_.framing == HttpReply::Framing::Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + std::to_string(reply_.declared_length.value_or(body.size())) + "\r\n";
    head += "\r\n";
    if (!send_all(fd, head)) return;
    if (reply_.stall.count() > 0) {
        pollfd p{stop_pipe_[0], POLLIN, 0};
        // Zero means the stall ran its full time; with any other result the client has the head
        // and gets no body.
        if (::poll(&p, 1, static_cast<int>(reply_.stall.count())) != 0) return;
    }
    if (reply_.framing == HttpReply::Framing::Length) {
        send_all(fd, body);
        return;
    }
    constexpr std::size_t kChunk = 1000;
    for (std::size_t pos = 0; pos < body.size(); pos += kChunk) {
        const std::string_view part = std::string_view(body).substr(pos, kChunk);
        char size[32];
        // Chunk sizes are hexadecimal: a body of 2500 bytes goes out as 3e8, 3e8 and 1f4. The loop
        // sends no empty chunk, because a size of 0 ends the body.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        if (!send_all(fd, size) || !send_all(fd, part) || !send_all(fd, "\r\n")) return;
    }
    send_all(fd, "0\r\n\r\n");
}

}  // namespace testsupport
