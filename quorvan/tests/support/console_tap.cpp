#include "console_tap.hpp"

#include <cstdio>
#include <unistd.h>

namespace testsupport {

ConsoleTap::ConsoleTap() {
    std::fflush(stdout);
    std::fflush(stderr);
    start(out_, 1);
    start(err_, 2);
}

ConsoleTap::~ConsoleTap() { stop(); }

void ConsoleTap::start(Stream& s, int fd) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    s.fd = fd;
    s.saved = ::dup(fd);
    s.read_end = fds[0];
    ::dup2(fds[1], fd);
    ::close(fds[1]);
    s.reader = std::thread([this, &s] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(s.read_end, buf, sizeof buf);
            if (n <= 0) break;
            (void)!::write(s.saved, buf, static_cast<std::size_t>(n));  // still shown in the test log
            std::lock_guard lock(mutex_);
            s.text.append(buf, static_cast<std::size_t>(n));
        }
    });
}

void ConsoleTap::finish(Stream& s) {
    if (s.saved < 0) return;
    ::dup2(s.saved, s.fd);  // the pipe's last writer goes: the reader sees its end
    if (s.reader.joinable()) s.reader.join();
    ::close(s.saved);
    s.saved = -1;
    ::close(s.read_end);
}

void ConsoleTap::stop() {
    if (stopped_) return;
    stopped_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    finish(out_);
    finish(err_);
}

std::string ConsoleTap::out() const {
    std::lock_guard lock(mutex_);
    return out_.text;
}
std::string ConsoleTap::err() const {
    std::lock_guard lock(mutex_);
    return err_.text;
}

namespace {
template <class Get>
bool wait_text(Get get, const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (get().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return get().find(text) != std::string::npos;
}
}  // namespace

bool ConsoleTap::wait_out(const std::string& text, std::chrono::milliseconds deadline) const {
    return wait_text([this] { return out(); }, text, deadline);
}
bool ConsoleTap::wait_err(const std::string& text, std::chrono::milliseconds deadline) const {
    return wait_text([this] { return err(); }, text, deadline);
}

}  // namespace testsupport
