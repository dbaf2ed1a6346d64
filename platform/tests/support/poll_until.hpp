#pragma once
// The one wait of the tests of both programs for something another thread or
// process does: asked again and again until it holds or the limit passes.
// Header-only, so that benchmarks built without the test libraries share it.
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Asks `done` every `every` until it holds or `limit` has passed; asks once
// more at the end, so what came during the last pause counts.
inline bool poll_until(std::chrono::steady_clock::duration limit, const std::function<bool()>& done,
                       std::chrono::steady_clock::duration every = std::chrono::milliseconds(200)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}

}  // namespace testsupport
