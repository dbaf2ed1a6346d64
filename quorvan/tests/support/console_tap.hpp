#pragma once
// The program's console lines read back while a test runs: the tap takes the
// console seam's place (the lines still reach the test log), so a test can
// wait for a line instead of sleeping.
#include <chrono>
#include <mutex>
#include <string>

#include "platform/console.hpp"

namespace testsupport {

class ConsoleTap {
public:
    // `echo`: the lines still go to the standard streams, for the test log.
    explicit ConsoleTap(bool echo = true);
    ~ConsoleTap();
    ConsoleTap(const ConsoleTap&) = delete;
    ConsoleTap& operator=(const ConsoleTap&) = delete;

    std::string out() const;
    std::string err() const;
    bool wait_out(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    bool wait_err(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Puts the seam back as it was; the texts stay readable.
    void stop();

private:
    mutable std::mutex mutex_;
    std::string out_, err_;
    platform::ConsoleSink previous_;
    bool stopped_ = false;
};

}  // namespace testsupport
