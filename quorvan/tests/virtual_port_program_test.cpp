// The real quorvan program lending the simulated IC-7300 to outside software
// through a virtual port on a socat pair: software that keyed the radio and
// then went away with its pair leaves the radio unkeyed, and the port is
// answered again once a new pair comes under the same names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/civ_codec.hpp"
#include "hex_bytes.hpp"
#include "loopback.hpp"
#include "null_modem.hpp"
#include "program_run.hpp"
#include "sim_radio.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::hex;
using testsupport::kPttOff;
using testsupport::poll_until;

int open_far_end(const std::string& name) { return ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

using testsupport::ProgramOnDisplay;

TEST_F(ProgramOnDisplay, AVanishedVirtualCableReleasesTheTransmitter) {
    quorvan::sim::SimRadio radio;
    testsupport::NullModem modem;
    ASSERT_TRUE(modem.up);
    testsupport::ProgramDir dir;
    testsupport::store_settings(dir, testsupport::local_station(radio.port_path(),
                                                                {{"proxy_port_name", modem.ours},
                                                                 {"show_vfo_window", "0"},
                                                                 {"show_mid_window", "0"},
                                                                 {"show_right_window", "0"}}));
    const pid_t pid = testsupport::spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const std::string bar = testsupport::wait_for_windows(x->name(), pid, {bar_title})[0];
    ASSERT_FALSE(bar.empty()) << dir.err();
    testsupport::click_at(x->name(), bar, testsupport::kLinkButtonX, testsupport::kBarRowMiddle);
    ASSERT_TRUE(testsupport::received(radio, kPttOff)) << testsupport::dump(radio.frames()) << dir.out();
    std::this_thread::sleep_for(500ms);  // the rest of the state push

    int software = open_far_end(modem.theirs);
    ASSERT_GE(software, 0);
    ASSERT_TRUE(testsupport::write_all_fd(software, hex("FE FE 94 E0 1C 00 01 FD")));
    EXPECT_EQ(testsupport::read_fd_for(software, 6, 10s), hex("FE FE E0 94 FB FD"));
    ASSERT_TRUE(poll_until(10s, [&] { return radio.ptt(); }, 5ms)) << dir.out();
    radio.clear_frames();

    // The software exits, taking its pair with it.
    testsupport::close_fd(software);
    modem.pull();
    EXPECT_TRUE(poll_until(3s, [&] { return radio.count_with_body(kPttOff) > 0 && !radio.ptt(); }, 10ms))
        << testsupport::dump(radio.frames()) << dir.out();
    EXPECT_TRUE(poll_until(5s, [&] {
        return dir.out().find("⚠️ Port proxy virtuel " + modem.ours + " perdu : ") != std::string::npos;
    }, 10ms)) << dir.out();
    radio.clear_frames();
    EXPECT_TRUE(poll_until(5s, [&] { return radio.count_with_body({0x15}) > 0; }, 10ms)) << "the link polls on";

    // A new pair under the same names: the port is answered again.
    ASSERT_TRUE(modem.replug());
    software = open_far_end(modem.theirs);
    ASSERT_GE(software, 0);
    auto answer = hex("FE FE E0 94 03");
    const auto bcd = quorvan::frequency_to_bcd(radio.frequency());
    answer.insert(answer.end(), bcd.begin(), bcd.end());
    answer.push_back(0xFD);
    EXPECT_TRUE(poll_until(15s, [&] {
        testsupport::write_all_fd(software, hex("FE FE 94 E0 03 FD"));
        return testsupport::read_fd_for(software, answer.size(), 500ms) == answer;
    }, 10ms)) << dir.out();
    testsupport::close_fd(software);

    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(testsupport::wait_exit(pid, 60s), 0) << dir.err();
}

}  // namespace
