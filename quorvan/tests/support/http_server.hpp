#pragma once
// A plain-HTTP server on 127.0.0.1 for the download tests: one fixed reply
// to every request, the request lines kept.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpReply {
    enum class Framing { Length, Chunked };
    int status = 200;
    std::string body;
    Framing framing = Framing::Length;
    bool gzip = false;  // the body is sent gzip-encoded
    // Content-Length larger than the body: the connection closes early.
    std::optional<std::size_t> declared_length{};
    // Headers sent, then nothing for this long (cut short when the server stops).
    std::chrono::milliseconds stall{0};
    std::string content_type = "text/csv";
};

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(HttpReply reply);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string base_address() const;
    std::uint16_t port() const { return port_; }
    // The first line of each request served so far ("GET /path HTTP/1.1").
    std::vector<std::string> request_lines() const;

private:
    void serve();
    void answer(int fd);

    HttpReply reply_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The bytes as a gzip member of stored (uncompressed) deflate blocks.
std::string gzip_stored(std::string_view data);

}  // namespace testsupport
