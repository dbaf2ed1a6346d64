// Notes when the machine itself stood still, for the sound tests: one
// real-time thread per CPU, above every sound thread of the program and the
// sound server, sleeps a millisecond at a time and notes each wake that came
// far too late. A process of its own: in the test's process a fork of the
// test (each pacat and parec it starts) held these threads too.
//
// Prints "watching" (or "refused": no real-time scheduling here, so a late
// wake tells a busy machine from a stopped one no better than the sound
// does) once its threads run, then, when its standard input closes, one line
// "<from> <to>" per late wake, in steady-clock seconds.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Longer than any wake of a real-time thread on a running machine, shorter
// than the server-side buffer a sound stream keeps (about 20 ms).
constexpr double kFrozen = 0.010;
// Above the sound server's real-time threads (5) and the program's (4).
constexpr int kPriority = 10;

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

int main() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, ready{0};
    std::mutex mutex;
    std::vector<std::pair<double, double>> late;
    late.reserve(100000);
    std::vector<std::thread> threads;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        threads.emplace_back([&, cpu] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_param p{};
            p.sched_priority = kPriority;
            if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0 ||
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0)
                refused.fetch_add(1);
            ready.fetch_add(1);
            while (!stop.load()) {
                const double asked = now_s() + 0.001;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const double woke = now_s();
                if (woke - asked > kFrozen) {
                    std::lock_guard lock(mutex);
                    if (late.size() < late.capacity()) late.emplace_back(asked, woke);
                }
            }
        });
    }
    while (ready.load() < static_cast<int>(threads.size())) std::this_thread::yield();
    std::printf("%s\n", refused.load() == 0 ? "watching" : "refused");
    std::fflush(stdout);
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    stop.store(true);
    for (std::thread& t : threads) t.join();
    for (const auto& [from, to] : late) std::printf("%.6f %.6f\n", from, to);
    return 0;
}
