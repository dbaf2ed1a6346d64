#pragma once
// Standard output and error of the whole process read back while a test runs,
// so a test can wait for a console line instead of sleeping.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class ConsoleTap {
public:
    ConsoleTap();  // taps both streams
    ~ConsoleTap();
    ConsoleTap(const ConsoleTap&) = delete;
    ConsoleTap& operator=(const ConsoleTap&) = delete;

    std::string out() const;
    std::string err() const;
    bool wait_out(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    bool wait_err(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Puts the streams back; the texts stay readable.
    void stop();

private:
    struct Stream {
        int fd = -1, saved = -1, read_end = -1;
        std::string text;
        std::thread reader;
    };
    void start(Stream& s, int fd);
    void finish(Stream& s);
    mutable std::mutex mutex_;
    Stream out_, err_;
    bool stopped_ = false;
};

}  // namespace testsupport
