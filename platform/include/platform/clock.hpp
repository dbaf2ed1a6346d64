#pragma once
// Monotonic time, UTC time and sleeping behind one seam, so timing rules can be
// driven by a fake clock in tests.
#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform {

using SteadyTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using UtcTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual SteadyTime now() const = 0;
    virtual UtcTime utc_now() const = 0;
    virtual void sleep_for(Duration d) = 0;
};

// The process's real clock.
Clock& system_clock();

// Time stands still until advanced; sleeping advances it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(SteadyTime start = SteadyTime{} + std::chrono::hours(1),
                       UtcTime utc_start = UtcTime{} + std::chrono::hours(24 * 365 * 56))
        : now_(start), utc_(utc_start) {}
    SteadyTime now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    UtcTime utc_now() const override {
        std::lock_guard lock(mutex_);
        return utc_;
    }
    void sleep_for(Duration d) override { advance(d); }
    void advance(Duration d) {
        std::lock_guard lock(mutex_);
        now_ += d;
        utc_ += std::chrono::duration_cast<UtcTime::duration>(d);
    }
    void set_utc(UtcTime t) {
        std::lock_guard lock(mutex_);
        utc_ = t;
    }

private:
    mutable std::mutex mutex_;
    SteadyTime now_;
    UtcTime utc_;
};

// The wall clock as whole Unix seconds; 0 for any time before 1970.
inline std::uint64_t unix_seconds(const Clock& clock) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(clock.utc_now().time_since_epoch()).count();
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// Elapsed time that never goes negative (a stamp in the future counts as zero).
inline Duration elapsed_since(SteadyTime now, SteadyTime then) {
    return now > then ? now - then : Duration::zero();
}

}  // namespace platform
