#pragma once
// Time moves only when the test moves it: a thread's sleeps take a little real
// time and leave its time where it is.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/clock.hpp"

namespace testsupport {

class HeldClock final : public platform::Clock {
public:
    platform::SteadyTime now() const override { return held_.now(); }
    platform::UtcTime utc_now() const override { return held_.utc_now(); }
    void sleep_for(platform::Duration d) override {
        std::this_thread::sleep_for(std::min<platform::Duration>(d, std::chrono::milliseconds(1)));
    }
    void advance(platform::Duration d) { held_.advance(d); }

private:
    platform::FakeClock held_;
};

}  // namespace testsupport
