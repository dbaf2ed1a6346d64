/*
 * Serves the Clock interface from the standard library, with intervals from the steady clock,
 * which never runs backwards, and dates from the adjustable system clock.
 */
#include "platform/clock.hpp"

#include <thread>

namespace platform {
namespace {
class SystemClock final : public Clock {
public:
    SteadyTime now() const override { return std::chrono::steady_clock::now(); }
    UtcTime utc_now() const override { return std::chrono::system_clock::now(); }
    void sleep_for(Duration d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}
}  // namespace platform
