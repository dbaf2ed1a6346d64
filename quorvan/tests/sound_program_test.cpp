// The program itself with the simulated IC-7300 answering on a pty and a
// private PulseAudio whose null sinks carry the station's card names: with
// monitoring on, what the radio receives comes out of the PC's speakers;
// keyed in data mode, the microphone goes to the radio's transmit card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "program_run.hpp"
#include "pulse_server.hpp"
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
using testsupport::received;
using testsupport::run_command;

// The program on a display beside the simulated radio and a private sound
// server with the station's cards; `Param` gives a test its card set.
template <class... Param>
class SoundStation : public testsupport::ProgramOnDisplay, public Param... {
protected:
    explicit SoundStation(const testsupport::StationCards& cards = {}) : pulse(cards) {}
    void SetUp() override {
        ProgramOnDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!pulse.problem().empty()) GTEST_SKIP() << pulse.problem();
    }
    bool printed(const std::string& line) {
        return poll_until(15s, [&] { return dir.out().find(line) != std::string::npos; });
    }
    // The program started on a station linked from the start with the monitor
    // on, data mode on VFO A and every bridge routed to the station's cards;
    // its bar, or nothing when it did not start or show.
    std::string start_bridged_station() {
        testsupport::store_settings(dir, testsupport::local_station(radio.port_path(),
                                                                    {{"show_vfo_window", "0"},
                                                                     {"show_mid_window", "0"},
                                                                     {"show_right_window", "0"},
                                                                     {"tx_lock", "1"},
                                                                     {"is_data_mode", "1"},
                                                                     {"is_data_mode_a", "1"},
                                                                     {"rx_audio_monitor", "1"},
                                                                     {"audio_input_device", "USB Audio CODEC"},
                                                                     {"audio_output_device", "USB Audio CODEC"},
                                                                     {"audio_monitor_device", "Haut-parleurs"},
                                                                     {"audio_mic_device", "Microphone"}}));
        pid = testsupport::spawn_quorvan(dir, x->name());
        return pid > 0 ? testsupport::wait_for_windows(x->name(), pid, {bar_title})[0] : std::string();
    }
    // Space over the bar latches the transmitter on.
    void key_from_the_bar(const std::string& bar) {
        run_command(on + "xdotool mousemove --window " + bar + " 300 " + std::to_string(kBarRowMiddle));
        std::this_thread::sleep_for(300ms);
        run_command(on + "xdotool key space");
    }

    testsupport::PulseServer pulse;  // the program finds it as a user's sound server
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    pid_t pid = -1;
};

using SoundProgram = SoundStation<>;

TEST_F(SoundProgram, ToneFollowsTheMonitorThenTheTransmitPathWithTheRadioAnswering) {
    const std::string bar = start_bridged_station();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(bar.empty()) << dir.err();

    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
    ASSERT_TRUE(printed("Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)")) << dir.out() << dir.err();
    const double rx_ms = testsupport::expect_tone_passes(pulse, "radio_rx", "speakers");

    key_from_the_bar(bar);
    ASSERT_TRUE(received(radio, kPttOn)) << dump(radio.frames());
    EXPECT_TRUE(radio.data_mode());
    ASSERT_TRUE(printed("Pont audio d'émission TX activé (Micro PC -> Icom TX USB)")) << dir.out() << dir.err();
    const std::string out = dir.out();
    EXPECT_LT(out.find("Pont audio d'écoute RX désactivé"), out.find("Pont audio d'émission TX activé")) << out;
    const double tx_ms = testsupport::expect_tone_passes(pulse, "mic_feed", "radio_tx");
    std::printf("onset-to-onset latency in the program: receive monitor %.1f ms, transmit %.1f ms\n", rx_ms, tx_ms);

    // Closed while transmitting: unkeyed, and the program ends with status 0.
    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(testsupport::wait_exit(pid, 60s), 0) << dir.err();
    EXPECT_FALSE(radio.ptt());
}

// The state push selects each VFO to set it, then the active one again: the
// data flag shown and used for keying is the active VFO's.
TEST_F(SoundProgram, DataModeIsTheActiveVfosAfterTheLink) {
    struct Case {
        const char* active_vfo;
        const char* data_a;
        const char* data_b;
    };
    for (const Case c : {Case{"0", "1", "0"}, Case{"1", "0", "1"}}) {
        SCOPED_TRACE(std::string("VFO ") + (c.active_vfo[0] == '0' ? "A" : "B"));
        quorvan::sim::SimRadio rig;
        ProgramDir run;
        testsupport::store_settings(run, testsupport::local_station(rig.port_path(),
                                                                    {{"show_vfo_window", "0"},
                                                                     {"show_mid_window", "0"},
                                                                     {"show_right_window", "0"},
                                                                     {"tx_lock", "1"},
                                                                     {"active_vfo", c.active_vfo},
                                                                     {"is_data_mode", "0"},
                                                                     {"is_data_mode_a", c.data_a},
                                                                     {"is_data_mode_b", c.data_b},
                                                                     {"audio_output_device", "USB Audio CODEC"},
                                                                     {"audio_mic_device", "Microphone"}}));
        const pid_t pid = testsupport::spawn_quorvan(run, x->name());
        ASSERT_GT(pid, 0);
        const std::string bar = testsupport::wait_for_windows(x->name(), pid, {bar_title})[0];
        ASSERT_FALSE(bar.empty()) << run.err();
        click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
        ASSERT_TRUE(received(rig, kPttOff)) << dump(rig.frames()) << run.out();
        EXPECT_TRUE(poll_until(5s, [&] { return rig.data_mode_of(0) == (c.data_a[0] == '1') &&
                                                 rig.data_mode_of(1) == (c.data_b[0] == '1') &&
                                                 rig.selected_vfo() == c.active_vfo[0] - '0'; }));
        // The acknowledgements of the push come back as reports: let them land.
        std::this_thread::sleep_for(1500ms);

        key_from_the_bar(bar);
        ASSERT_TRUE(received(rig, kPttOn)) << dump(rig.frames());
        EXPECT_TRUE(poll_until(15s, [&] {
            return run.out().find("Pont audio d'émission TX activé (Micro PC -> Icom TX USB)") != std::string::npos;
        })) << run.out() << run.err();
        testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
        EXPECT_EQ(testsupport::wait_exit(pid, 60s), 0) << run.out() << run.err();
        // The DATA button shows this flag.
        EXPECT_EQ(testsupport::settings_in(run)["is_data_mode"], "1");
    }
}

// The cards a station really has: a minute's tone through each bridge of the
// program keeps its pitch and level, has no gap all along and ends with the
// delay it started with. A gap in the wake of a moment the machine itself
// stood still (a virtual machine's host holding its CPUs) is printed, not
// held against the bridge, and so is such a stop in the tone's last 1.5 s,
// which the delay still holds when the tone ends.
class SoundFormatsProgram : public SoundStation<::testing::WithParamInterface<testsupport::NamedCards>> {
protected:
    SoundFormatsProgram() : SoundStation(GetParam().cards) {}
};

TEST_P(SoundFormatsProgram, BothBridgesCarryALongToneWithoutGaps) {
    const double seconds = 60;
    const std::string bar = start_bridged_station();
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(bar.empty()) << dir.err();
    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(printed("Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)")) << dir.out() << dir.err();
    testsupport::expect_carried(testsupport::carry_tone(pulse, "radio_rx", "speakers", seconds), "receive monitor");

    key_from_the_bar(bar);
    ASSERT_TRUE(printed("Pont audio d'émission TX activé (Micro PC -> Icom TX USB)")) << dir.out() << dir.err();
    testsupport::expect_carried(testsupport::carry_tone(pulse, "mic_feed", "radio_tx", seconds), "transmit bridge");

    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(testsupport::wait_exit(pid, 60s), 0) << dir.err();
}

INSTANTIATE_TEST_SUITE_P(Cards, SoundFormatsProgram, ::testing::ValuesIn(testsupport::kStationCardSets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
