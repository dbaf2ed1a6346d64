/*
 * Writes text to stdout or stderr, or to an installed sink in their place. One mutex covers both
 * writing and swapping the sink, so texts from several threads do not mix.
 */
#include "platform/console.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct Console {
    std::mutex mutex;
    ConsoleSink sink;
};

Console& console() {
    static Console c;
    return c;
}

void write(ConsoleStream stream, std::string_view text) {
    Console& c = console();
    std::lock_guard lock(c.mutex);
    if (c.sink) {
        // Called with the mutex held, so a sink must not write to this console or swap sinks
        // itself.
        c.sink(stream, text);
        return;
    }
    std::FILE* f = stream == ConsoleStream::Out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

}  // namespace

void console_out(std::string_view text) { write(ConsoleStream::Out, text); }
void console_err(std::string_view text) { write(ConsoleStream::Err, text); }

ConsoleSink swap_console_sink(ConsoleSink sink) {
    Console& c = console();
    std::lock_guard lock(c.mutex);
    // The old sink is no longer running once this returns, and the caller can put it back later.
    return std::exchange(c.sink, std::move(sink));
}

}  // namespace platform
