/*
 * The constructor swaps in a sink that sorts console text into two strings by stream, and stop()
 * swaps the earlier sink back. The sink writes and the getters copy under one mutex, so a test can
 * poll for a line while other threads still print.
 */
#include "console_tap.hpp"

#include <cstdio>
#include <thread>

namespace testsupport {

ConsoleTap::ConsoleTap(bool echo) {
    previous_ = platform::swap_console_sink([this, echo](platform::ConsoleStream stream, std::string_view text) {
        const bool out = stream == platform::ConsoleStream::Out;
        if (echo) {
            std::FILE* f = out ? stdout : stderr;
            std::fwrite(text.data(), 1, text.size(), f);
            std::fflush(f);
        }
        std::lock_guard lock(mutex_);
        (out ? out_ : err_).append(text);
    });
}

ConsoleTap::~ConsoleTap() { stop(); }

void ConsoleTap::stop() {
    // The destructor comes here too. previous_ is moved from after the first run, so a second swap
    // would install an emptied sink.
    if (stopped_) return;
    stopped_ = true;
    (void)platform::swap_console_sink(std::move(previous_));
}

std::string ConsoleTap::out() const {
    std::lock_guard lock(mutex_);
    return out_;
}
std::string ConsoleTap::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

namespace {
template <class Get>
bool wait_text(Get get, const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (get().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more look after the time is up: text that came during the last sleep counts, and a zero
    // deadline still checks once.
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
