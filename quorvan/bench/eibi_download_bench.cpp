// The EiBi download of a 10,000-line schedule from a loopback server: the
// GET, the parse and the one-transaction import into a fresh station file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "database/eibi_download.hpp"
#include "database/memories.hpp"

namespace {

using namespace quorvan;

// Builds a header and the given number of CRLF-ended rows, each with the header's eight fields and
// the third left empty. Row 0 starts with 2000 and row 9999 with 21998, two apart, so no first
// field repeats.
std::string schedule(int lines) {
    std::string text = "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135\r\n";
    for (int i = 0; i < lines; ++i)
        text += std::to_string(2000 + i * 2) + ";0000-2400;;DEU;Station " + std::to_string(i) + ";E;Eu;x\r\n";
    return text;
}

// Answers every connection with the same response until stopped.
class OneFileServer {
public:
    explicit OneFileServer(const std::string& body) {
        // Header and body are joined once, up front. Content-Length counts the bytes of the body
        // alone.
        response_ = "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero-initialising leaves the port at 0, which asks the system for a free one;
        // getsockname below reads back which one it chose.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because the thread uses response_, fd_ and stop_, which must be ready by
        // then.
        thread_ = std::thread([this] {
            while (true) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                // A failed accept ends the thread, which is how the destructor's shutdown gets it
                // out of a blocking call. If a connection arrives after stop_ is set, it is closed
                // unanswered.
                if (c < 0 || stop_.load()) {
                    if (c >= 0) ::close(c);
                    return;
                }
                char buf[4096];
                // One read takes in the request, whose content is ignored because the answer is
                // the same for any path.
                [[maybe_unused]] const ssize_t got = ::recv(c, buf, sizeof buf, 0);
                std::size_t done = 0;
                while (done < response_.size()) {
                    // send may take just part of the buffer, so the loop resumes at done.
                    // MSG_NOSIGNAL turns a client that hung up into an error return instead of a
                    // SIGPIPE that would end the program.
                    const ssize_t n = ::send(c, response_.data() + done, response_.size() - done, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
                ::close(c);
            }
        });
    }
    // The order matters: the flag is set first, shutdown then wakes the blocked accept, and the
    // socket is closed after the join so that the thread never uses a closed descriptor.
    ~OneFileServer() {
        stop_.store(true);
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string response_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_DownloadAndImport10000Lines(benchmark::State& state) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvan-eibi-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const auto previous = std::filesystem::current_path();
    // Entered before init_database, so that files opened by relative path land in the temporary
    // folder.
    std::filesystem::current_path(tmpl);
    init_database();
    OneFileServer server(schedule(10000));
    EibiDownloadOptions options;
    options.base_address = server.base();
    // Stays false for the whole run, so no download is cancelled through it.
    const std::atomic<bool> abort{false};
    std::string last;
    for (auto _ : state) {
        // Each iteration gets its own channel. Draining it leaves the final message in last.
        auto [tx, rx] = platform::make_channel<std::string>();
        download_eibi_schedule(std::move(tx), RepaintHandle{}, options, abort);
        while (auto t = rx.try_recv()) last = *t;
    }
    // Compares the last message of the final iteration with the success text for 10000 lines, so a
    // failed or short import is reported as an error rather than as a time.
    if (last != eibi_success_text(10000)) state.SkipWithError(last.c_str());
    // Leaves the folder before deleting it, so the process is not left in a directory that no
    // longer exists.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_DownloadAndImport10000Lines)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
