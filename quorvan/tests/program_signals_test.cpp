// The real quorvan program and the ways it is ended or crowded from outside:
// a hang-up (the terminal it was started from closes) ends it as its close
// does, and a second copy on the radio's port finds it taken and leaves the
// radio and the first copy alone.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "program_run.hpp"
#include "sim_radio.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::click_at;
using testsupport::dump;
using testsupport::kBarRowMiddle;
using testsupport::kLinkButtonX;
using testsupport::kPttOff;
using testsupport::kPttOn;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::wait_exit;
using Body = std::vector<std::uint8_t>;

// A read the link's polling makes; anything else changes the radio.
bool is_poll_read(const Body& b) {
    if (b.size() == 1) return b[0] == 0x03 || b[0] == 0x04 || b[0] == 0x07 || b[0] == 0x0F || b[0] == 0x11;
    if (b.size() == 2) return b[0] == 0x14 || b[0] == 0x15 || b[0] == 0x16 || b[0] == 0x1C || b[0] == 0x27;
    return b.size() == 4 && b[0] == 0x1A && b[1] == 0x05 && b[2] == 0x00;
}

std::string stored(const quorvan::SettingsMap& settings, const std::string& key) {
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

class ProgramSignals : public testsupport::ProgramOnDisplay {
protected:
    // Starts quorvan in `dir` on the simulated radio's port; the id of its bar.
    std::string start(const ProgramDir& dir, pid_t& pid, std::vector<std::pair<std::string, std::string>> rows = {}) {
        // The caller's rows come last: they win over these.
        rows.insert(rows.begin(), {{"show_mid_window", "0"}, {"show_right_window", "0"}, {"show_vfo_window", "0"}});
        testsupport::store_settings(dir, testsupport::local_station(radio.port_path(), std::move(rows)));
        pid = testsupport::spawn_quorvan(dir, x->name());
        if (pid <= 0) return {};
        return testsupport::wait_for_windows(x->name(), pid, {bar_title})[0];
    }

    void connect(const std::string& bar) { click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle); }
    // Both bars open at (0, 0): the second is moved below the first, where
    // the pointer reaches it.
    bool move_below(const std::string& bar) {
        return poll_until(30s, [&] {
            testsupport::run_command(on + "xdotool windowmove " + bar + " 0 200");
            return testsupport::run_command(on + "xdotool getwindowgeometry " + bar).find("Position: 0,200") !=
                   std::string::npos;
        });
    }
    void close(const std::string& bar) { testsupport::send_wm_close(x->name().c_str(), std::stoul(bar)); }

    bool received(const Body& body, std::chrono::seconds limit = 30s) { return testsupport::received(radio, body, limit); }

    quorvan::sim::SimRadio radio;
};

// Closing the terminal while transmitting: the radio is unkeyed, what changed
// since the start is saved and the program ends with status 0.
TEST_F(ProgramSignals, AHangUpWhileTransmittingUnkeysSavesAndEndsWith0) {
    ProgramDir dir;
    pid_t pid = -1;
    const std::string bar = start(dir, pid, {{"tx_lock", "1"}, {"frequency_a", "14074000"}});
    ASSERT_FALSE(bar.empty()) << dir.err();
    connect(bar);
    ASSERT_TRUE(received(kPttOff)) << dump(radio.frames()) << dir.out();

    // The operator turns the dial: a change the program only has in memory.
    constexpr std::uint64_t kDial = 7'123'450;
    radio.set_frequency(kDial, true);
    std::this_thread::sleep_for(1500ms);

    // Space over the bar latches the transmitter on.
    radio.clear_frames();
    testsupport::run_command(on + "xdotool mousemove --window " + bar + " 300 " + std::to_string(kBarRowMiddle));
    std::this_thread::sleep_for(300ms);
    testsupport::run_command(on + "xdotool key space");
    ASSERT_TRUE(received(kPttOn)) << dump(radio.frames());
    ASSERT_TRUE(radio.ptt());

    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    EXPECT_EQ(wait_exit(pid, 30s), 0) << dir.err();
    EXPECT_TRUE(received(kPttOff, 1s)) << dump(radio.frames());
    EXPECT_FALSE(radio.ptt());

    EXPECT_EQ(stored(testsupport::settings_in(dir), "frequency_a"), std::to_string(kDial));
}

// A second copy, in a folder of its own, connects to the port the first one
// holds: it reports the port busy and writes nothing; the first polls on and
// ends at once when its window is closed.
TEST_F(ProgramSignals, ASecondCopyFindsThePortBusyAndTheFirstRunsOn) {
    ProgramDir first_dir, second_dir;
    pid_t first = -1, second = -1;
    const std::string first_bar = start(first_dir, first);
    ASSERT_FALSE(first_bar.empty()) << first_dir.err();
    connect(first_bar);
    ASSERT_TRUE(received(kPttOff)) << dump(radio.frames()) << first_dir.out();
    std::this_thread::sleep_for(500ms);  // the rest of the state burst

    radio.clear_frames();
    const std::string second_bar = start(second_dir, second, {{"frequency_a", "7123450"}, {"mode_a", "FM"}});
    ASSERT_FALSE(second_bar.empty()) << second_dir.err();
    ASSERT_TRUE(move_below(second_bar));
    connect(second_bar);
    const std::string busy = "Device or resource busy (os error 16)";
    EXPECT_TRUE(poll_until(30s, [&] { return second_dir.out().find(busy) != std::string::npos; }))
        << second_dir.out();
    std::this_thread::sleep_for(3s);  // time for retries, or for a burst that should not come
    close(second_bar);
    EXPECT_EQ(wait_exit(second, 30s), 0) << second_dir.err();

    // Meter reads come every 40 ms or so while the first copy polls.
    for (const auto& f : radio.frames()) EXPECT_TRUE(is_poll_read(f.body())) << dump({f});
    EXPECT_GT(radio.count_with_body({0x15}), 20u);
    EXPECT_EQ(radio.frequency(), 14'074'000u);

    radio.clear_frames();
    EXPECT_TRUE(poll_until(10s, [&] { return radio.count_with_body({0x15}) >= 10; })) << dump(radio.frames());
    EXPECT_EQ(first_dir.out().find("Erreur d'I/O"), std::string::npos) << first_dir.out();

    const auto asked = std::chrono::steady_clock::now();
    close(first_bar);
    EXPECT_EQ(wait_exit(first, 30s), 0) << first_dir.err();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_LT(took, 5s) << took.count() << " ms";
}

}  // namespace

