// The bridges on real named cards: a private PulseAudio with null sinks
// (pulse_server.hpp) through the program's own SDL layer.
#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_starts.hpp"
#include "console_tap.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/sound_cards.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/app/stop_bridges.hpp"
#include "poll_until.hpp"
#include "pulse_server.hpp"

namespace quorvan {
namespace {

using Clock = std::chrono::steady_clock;

// Returns how many threads this process has at the moment, the caller included, by counting the
// numeric entries of the task directory. If the directory can't be opened the answer is 0.
int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        // readdir also returns "." and "..", which are not threads; the test on the leading dot
        // leaves them out.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Every bridge on the private server's named cards.
void route_to_station_cards(App& app) {
    // The radio's card has one name for both directions. The receive bridge runs from the input
    // device to the monitor, the transmit bridge from the microphone to the output device.
    app.audio_devices = &platform::sdl_audio_devices();
    app.audio_input_device = "USB Audio CODEC";
    app.audio_output_device = "USB Audio CODEC";
    app.audio_monitor_device = "Haut-parleurs";
    app.audio_mic_device = "Microphone";
}

// Gives every test its own sound server and its own App. pulse is declared before app, so app is
// destroyed first, while the server its streams play on still exists.
class RealSoundCards : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body doesn't run, but TearDown still does.
        // The stops there must therefore cope with an App that has no bridge.
        if (!pulse.problem().empty()) GTEST_SKIP() << pulse.problem();
        route_to_station_cards(app);
        // With these three flags set, a supervised() pass starts the receive monitor without a
        // direct start call.
        app.link_running = true;
        app.radio_answered = true;
        app.rx_audio_monitor = true;
    }
    void TearDown() override {
        // Stopping may leave a close running on another thread, so settle_audio_bridges comes
        // after both stops and before the members are destroyed.
        stop_rx_bridge(app);
        stop_tx_bridge(app);
        settle_audio_bridges(app);
    }
    testsupport::PulseServer pulse;
    App app;
};

TEST_F(RealSoundCards, ListsShowTheNamedCards) {
    scan_sound_cards(app);
    const auto has = [](const std::vector<std::string>& v, const char* s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    EXPECT_TRUE(has(app.input_card_names, "USB Audio CODEC"));
    EXPECT_TRUE(has(app.input_card_names, "Microphone"));
    EXPECT_TRUE(has(app.output_card_names, "USB Audio CODEC"));
    EXPECT_TRUE(has(app.output_card_names, "Haut-parleurs"));
    // With the names emptied, the second scan has to choose cards by itself. It must take
    // "Microphone" for input although "USB Audio CODEC" is listed there too.
    app.audio_input_device = app.audio_monitor_device = "";
    scan_sound_cards(app);
    EXPECT_EQ(app.audio_input_device, "Microphone");
    EXPECT_EQ(app.audio_monitor_device, "Haut-parleurs");
}

TEST_F(RealSoundCards, ToneFollowsTheMonitorThenTheTransmitPath) {
    testsupport::ConsoleTap tap;
    testsupport::supervised(app);
    ASSERT_TRUE(app.rx_monitor_bridge) << tap.err();
    const double rx_ms = testsupport::expect_tone_passes(pulse, "radio_rx", "speakers");

    // Both flags are set before the next pass, which must then swap the bridges in one go:
    // transmit up, receive monitor down.
    app.is_data_mode = true;
    app.transmitting = true;
    testsupport::supervised(app);
    ASSERT_TRUE(app.tx_bridge) << tap.err();
    EXPECT_FALSE(app.rx_monitor_bridge);
    const double tx_ms = testsupport::expect_tone_passes(pulse, "mic_feed", "radio_tx");
    std::printf("onset-to-onset latency: receive monitor %.1f ms, transmit %.1f ms\n", rx_ms, tx_ms);
}

TEST_F(RealSoundCards, StopsReturnAtOnceWithASuspendedSink) {
    testsupport::ConsoleTap tap(false);
    // The start helpers return an optional that is empty on success, which is why the loop below
    // waits for the negation of rx_started.
    ASSERT_EQ(testsupport::rx_started(app), std::nullopt) << tap.err();
    ASSERT_TRUE(pulse.pactl("suspend-sink speakers 1"));
    // A silent second of capture fills the channel once the playback stalls.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto before = Clock::now();
    stop_rx_bridge(app);
    settle_audio_bridges(app);
    const auto suspended_stop = Clock::now() - before;
    EXPECT_LT(suspended_stop, std::chrono::milliseconds(500));
    // The sink is resumed before the cycles, so they time ordinary stops and not stalled ones.
    ASSERT_TRUE(pulse.pactl("suspend-sink speakers 0"));

    // The baseline is taken after a first bridge has come and gone, so threads that outlive a
    // bridge in normal use are already in it. A leak of one thread per cycle would then show as
    // about 200 more.
    const int threads_before = thread_count();
    Clock::duration longest{};
    for (int i = 0; i < 200; ++i) {
        // A close left running (SDL's playback thread waits for the sink)
        // keeps its device until it ends; SDL opens 16 at most.
        ASSERT_TRUE(testsupport::poll_until(std::chrono::seconds(5), [&] { return !testsupport::rx_started(app); },
                                            std::chrono::milliseconds(10)))
            << i;
        // The clock starts once the bridge is up, so time spent waiting for a free device is not
        // charged to the stop.
        before = Clock::now();
        stop_rx_bridge(app);
        settle_audio_bridges(app);
        longest = std::max(longest, Clock::now() - before);
    }
    // Closes slower than the stop's wait end on their own threads a little later.
    int threads_after = 0;
    // threads_after lives outside the lambda so that the last count polled can be printed, whether
    // the wait succeeds or times out.
    EXPECT_TRUE(testsupport::poll_until(std::chrono::seconds(30), [&] {
        threads_after = thread_count();
        return threads_after <= threads_before;
    })) << threads_after << " threads after, " << threads_before << " before";
    std::printf("stop with suspended sink %.1f ms; 200 cycles: longest stop %.1f ms, threads %d before, %d after\n",
                std::chrono::duration<double, std::milli>(suspended_stop).count(),
                std::chrono::duration<double, std::milli>(longest).count(), threads_before, threads_after);
}

TEST_F(RealSoundCards, AnUnloadedSinkPrintsItsLineAndStopsCleanly) {
    testsupport::ConsoleTap tap(false);
    ASSERT_EQ(testsupport::rx_started(app), std::nullopt) << tap.err();
    // The module has to be looked up while the sink exists; unloading it takes the sink away under
    // a playing stream.
    const std::string module = pulse.module_of_sink("speakers");
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(pulse.pactl("unload-module " + module));
    EXPECT_TRUE(tap.wait_err("Erreur flux écoute PC : carte son retirée\n", std::chrono::seconds(10))) << tap.err();
    // Losing the card only prints the line. The bridge object stays until stop_rx_bridge clears
    // it, as the last check shows.
    EXPECT_TRUE(app.rx_monitor_bridge);
    const auto before = Clock::now();
    stop_rx_bridge(app);
    settle_audio_bridges(app);
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_FALSE(app.rx_monitor_bridge);
}

}  // namespace
}  // namespace quorvan

namespace quorvan {
namespace {

// Threads of this process under round-robin real-time scheduling.
int real_time_threads() {
    // The kernel may report the policy with the reset-on-fork flag added, so that bit is masked
    // off before comparing. A thread that ends during the scan yields -1, which doesn't match and
    // isn't counted.
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && (sched_getscheduler(std::atoi(e->d_name)) & ~SCHED_RESET_ON_FORK) == SCHED_RR) ++n;
        closedir(d);
    }
    return n;
}

// Counts occurrences, moving on by one character after a match, so overlapping ones count too:
// "aa" is found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Runs the bridges on one set of cards per parameter. The link flags stay unset because the test
// starts its bridges directly instead of through supervised().
class BridgeFormats : public ::testing::TestWithParam<testsupport::NamedCards> {
protected:
    void SetUp() override {
        if (!pulse.problem().empty()) GTEST_SKIP() << pulse.problem();
        route_to_station_cards(app);
    }
    void TearDown() override {
        stop_rx_bridge(app);
        stop_tx_bridge(app);
        settle_audio_bridges(app);
    }
    testsupport::PulseServer pulse{GetParam().cards};
    App app;
};

// Each bridge's two stream threads run in the real-time class while they
// carry the tone, and leave it with the bridge. The tone keeps its pitch and
// level and has no quiet 20 ms window but where the machine stood still; its
// 5 ms windows, delays and the bridge's counts are printed beside them.
TEST_P(BridgeFormats, BothBridgesCarryALongToneWithoutGaps) {
    constexpr const char* kJoined = "Windows MMCSS: Thread associe a la classe \"Pro Audio\" avec succes.\n";
    constexpr const char* kLeft = "Windows MMCSS: Thread libere et sorti du mode multimedial.\n";
    constexpr const char* kRefused = "Windows MMCSS: Echec de l'association (avrt.dll). Erreur: ";
    const auto counts = [](const RunningBridge& b) {
        std::printf("  bridge: %llu underruns, %llu frames dropped, %llu skipped at a start, %zu frames queued\n",
                    static_cast<unsigned long long>(b.path->underruns()),
                    static_cast<unsigned long long>(b.path->dropped_frames()),
                    static_cast<unsigned long long>(b.path->skipped_frames()), b.path->queued_frames());
    };
    for (const BridgeKind kind : {BridgeKind::Receive, BridgeKind::Transmit}) {
        const bool rx = kind == BridgeKind::Receive;
        // A new tap for each bridge keeps the line counts below to that bridge's own two threads.
        testsupport::ConsoleTap tap(false);
        ASSERT_EQ(testsupport::started(app, kind), std::nullopt) << tap.err();
        const auto tone = rx ? testsupport::carry_tone(pulse, "radio_rx", "speakers", 10)
                             : testsupport::carry_tone(pulse, "mic_feed", "radio_tx", 10);
        testsupport::expect_carried(tone, rx ? "receive monitor" : "transmit bridge", false);
        // The counters are read before the stop, since stopping empties the bridge pointer.
        counts(rx ? *app.rx_monitor_bridge : *app.tx_bridge);
        // Both threads must fare alike. One joined and one refused gives counts of 1 and 1, which
        // fails the next check.
        const bool joined = count_of(tap.out(), kJoined) == 2;
        EXPECT_TRUE(joined || count_of(tap.err(), kRefused) == 2) << tap.out() << tap.err();
        EXPECT_EQ(real_time_threads(), joined ? 2 : 0);
        rx ? stop_rx_bridge(app) : stop_tx_bridge(app);
        settle_audio_bridges(app);
        // A close the device holds past the stop ends on its own thread.
        EXPECT_TRUE(testsupport::poll_until(std::chrono::seconds(5), [&] {
            // Threads that were refused the class have nothing to leave, so in that case no
            // leaving line may appear.
            return count_of(tap.out(), kLeft) == (joined ? 2u : 0u) && real_time_threads() == 0;
        })) << tap.out();
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, BridgeFormats, ::testing::ValuesIn(testsupport::kStationCardSets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvan
