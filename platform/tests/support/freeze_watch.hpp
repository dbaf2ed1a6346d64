#pragma once
// When the machine itself stood still. A virtual machine's host can hold one
// of its CPUs, and every thread on it, real-time or not, for tens of
// milliseconds, now and then all of them at once: no sound path of a few tens
// of milliseconds rides that out, on any card. The watch runs beside the test
// as the freeze_watch program (tests/tools/freeze_watch.cpp).
#include <sys/types.h>

#include <vector>

namespace testsupport {

class FreezeWatch {
public:
    struct Freeze {
        double from_s, to_s;  // steady clock
    };
    FreezeWatch();
    ~FreezeWatch();
    FreezeWatch(const FreezeWatch&) = delete;
    FreezeWatch& operator=(const FreezeWatch&) = delete;

    // Ends the watch; what it saw. None when it did not run or could not use
    // real-time scheduling (`watched()` false).
    std::vector<Freeze> stop();
    bool watched() const { return watched_; }

private:
    pid_t pid_ = -1;
    int to_watch_ = -1, from_watch_ = -1;
    bool watched_ = false;
};

}  // namespace testsupport
