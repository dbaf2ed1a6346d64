// The keyer of the real program on an X server of its own, with the
// simulated IC-7300 on a pty: the loop started by a click keys the radio,
// unkeys it after the transmit time and keys it again after the interval;
// closing the program during a transmit phase unkeys it. The start button is
// found in the same window drawn off screen with the program's fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/app/language.hpp"
#include "gui/keyer/keyer_window.hpp"
#include "offscreen_window.hpp"
#include "platform/gui/fake_context.hpp"
#include "platform/gui/text.hpp"
#include "mp3_files.hpp"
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
using testsupport::ProgramOnDisplay;
using testsupport::received;
using testsupport::spawn_quorvan;
using testsupport::store_settings;
using testsupport::wait_exit;
using testsupport::wait_for_windows;

// Draws the keyer window off screen, to learn where its items lie in the program's window. The
// draw callback holds `this`, so an object of this type has to stay where it was built.
struct OffscreenKeyer {
    OffscreenKeyer(ImVec2 size, const quorvan::LanguageConfig& language)
        : window(size, language, [this] { quorvan::draw_keyer_window(app, gui); }) {
        app.language = language;
    }
    quorvan::App app;
    platform::FakeClock clock;
    platform::gui::FakeGuiContext gui{clock};
    // Declared last because its callback draws with app and gui: they are built before it and
    // destroyed after it.
    testsupport::OffscreenWindow window;
};

// When the radio read each PTT frame, and whether it keyed.
std::vector<std::pair<platform::SteadyTime, bool>> ptt_frames(const quorvan::sim::SimRadio& radio) {
    std::vector<std::pair<platform::SteadyTime, bool>> out;
    for (const auto& f : radio.frames()) {
        const auto body = f.body();
        // Frames with any other body are skipped, so what remains are the keying edges with the
        // time at which each was read.
        if (body == kPttOn || body == kPttOff) out.emplace_back(f.at, body == kPttOn);
    }
    return out;
}

TEST_F(ProgramOnDisplay, KeyerLoopKeysUnkeysAndKeysAgainThenCloseUnkeys) {
    // These must match "keyer_duration_0" and "keyer_interval_0" below, since the measured phases
    // are compared with them.
    constexpr double kTx = 2.0, kRx = 3.0;
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    // Stored before the program starts, so it comes up with these values. The other windows are
    // switched off and the keyer's is switched on.
    store_settings(dir, testsupport::local_station(radio.port_path(),
                                                   {{"show_vfo_window", "0"},
                                                    {"show_mid_window", "0"},
                                                    {"show_right_window", "0"},
                                                    {"show_keyer_window", "1"},
                                                    {"keyer_duration_0", "2"},
                                                    {"keyer_interval_0", "3"}}));
    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    // The ids come back in the order of the titles given: the bar first, then the keyer.
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, quorvan::tr(language, "title_keyer_beacon")});
    const std::string& bar = ids[0];
    const std::string& keyer = ids[1];
    ASSERT_FALSE(bar.empty() || keyer.empty()) << dir.err();

    // The first click sets up the link. An unkey frame arriving at the radio shows that commands
    // get through, so the loop is not started before that.
    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
    std::this_thread::sleep_for(500ms);

    const ImVec2 size = testsupport::window_size(on, keyer);
    ASSERT_GT(size.x, 0);
    // Built at the size of the real window, so that a position found off screen is valid for the
    // click in the program.
    OffscreenKeyer off(size, language);
    const std::string start = platform::gui::display_text(quorvan::tr(language, "btn_start_loop"));
    // The button is found by its id path: the label shown on it, then "##toggle". The label
    // therefore has to pass through display_text as it does when drawn.
    const auto at = off.window.locate({start.c_str()}, "##toggle");
    ASSERT_TRUE(at);
    // Drops the unkey frame from linking, so that the first edge recorded from here on belongs to
    // the loop.
    radio.clear_frames();
    click_at(x->name(), keyer, at->first, at->second);

    // Three keyings: two full cycles.
    ASSERT_TRUE(poll_until(30s, [&] {
        const auto p = ptt_frames(radio);
        // Counts the keyings alone. The third one is the fifth edge: on, off, on, off, on.
        return std::count_if(p.begin(), p.end(), [](const auto& f) { return f.second; }) >= 3;
    })) << dump(radio.frames());
    const auto frames = radio.frames();
    const auto first_ptt = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.body() == kPttOn; });
    const auto first_data = std::find_if(frames.begin(), frames.end(), [](const auto& f) {
        const auto b = f.body();
        // Three leading bytes identify the switch to data mode; the length test keeps shorter
        // bodies from being read past their end.
        return b.size() >= 3 && b[0] == 0x1A && b[1] == 0x06 && b[2] == 0x01;
    });
    // Checked before the positions are compared. A missing data mode frame would give the end
    // iterator, which is no real position.
    ASSERT_NE(first_data, frames.end()) << dump(frames);
    EXPECT_LT(first_data - frames.begin(), first_ptt - frames.begin()) << "data mode comes first";

    const auto ptt = ptt_frames(radio);
    ASSERT_GE(ptt.size(), 5u);
    std::vector<double> errors_ms;
    // Five edges enclose four phases: 2 s on, 3 s off, 2 s on, 3 s off. The edge that opens a
    // phase selects the wanted length, so an unkeying after 2.08 s counts as an error of +80 ms.
    for (std::size_t i = 0; i + 1 < 5; ++i) {
        EXPECT_NE(ptt[i].second, ptt[i + 1].second) << "keyings alternate";
        const double wanted = ptt[i].second ? kTx : kRx;
        const double got = std::chrono::duration<double>(ptt[i + 1].first - ptt[i].first).count();
        errors_ms.push_back((got - wanted) * 1000);
    }
    // Sorted in a copy. With four values the median is the mean of the middle two, and the worst
    // is whichever end lies farther from zero.
    std::vector<double> sorted = errors_ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("keyer phases: length minus the slot's, median %.1f ms, worst %.1f ms\n",
                (sorted[1] + sorted[2]) / 2, std::max(std::fabs(sorted.front()), std::fabs(sorted.back())));
    // Late by the repaint period and a frame; the radio reads each edge when
    // the link has sent it, after a poll's reply at worst, so either edge may
    // move. The bounds leave room for a loaded machine.
    for (double e : errors_ms) {
        EXPECT_GT(e, -250.0);
        EXPECT_LT(e, 500.0);
    }

    // Close during the third transmit phase: the radio is unkeyed.
    ASSERT_TRUE(ptt_frames(radio).back().second);
    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(wait_exit(pid, 60s), 0) << dir.err();
    const auto after = ptt_frames(radio);
    ASSERT_FALSE(after.empty());
    // Looked at after the program has exited, so this is the last PTT frame it sent.
    EXPECT_FALSE(after.back().second) << dump(radio.frames());
}

// A beacon on a station whose microphone hears something: the radio's card
// carries the message alone, and the microphone's bridge never starts.
TEST_F(ProgramOnDisplay, TheKeyerTransmitsItsMessageWithoutTheMicrophone) {
    testsupport::PulseServer pulse;
    // Without a sound server of its own the test cannot tell the cards apart, so it is skipped
    // rather than failed.
    if (!pulse.problem().empty()) GTEST_SKIP() << pulse.problem();
    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    const std::string tone = (dir.path() / "tone.mp3").string();
    // Twelve seconds of tone fill the whole transmit phase of 10 s, so the 3 s recording below
    // does not run past the end of the message.
    ASSERT_TRUE(testsupport::make_tone_mp3(tone, 12.0, 48000)) << "sox and lame are needed";
    store_settings(dir, testsupport::local_station(radio.port_path(),
                                                   {{"show_vfo_window", "0"},
                                                    {"show_mid_window", "0"},
                                                    {"show_right_window", "0"},
                                                    {"show_keyer_window", "1"},
                                                    {"keyer_duration_0", "10"},
                                                    {"keyer_interval_0", "3"},
                                                    {"keyer_mp3path_0", tone},
                                                    {"rx_audio_monitor", "1"},
                                                    {"audio_input_device", "USB Audio CODEC"},
                                                    {"audio_output_device", "USB Audio CODEC"},
                                                    {"audio_monitor_device", "Haut-parleurs"},
                                                    {"audio_mic_device", "Microphone"}}));
    const pid_t pid = spawn_quorvan(dir, x->name());
    ASSERT_GT(pid, 0);
    const auto ids = wait_for_windows(x->name(), pid, {bar_title, quorvan::tr(language, "title_keyer_beacon")});
    const std::string& bar = ids[0];
    const std::string& keyer = ids[1];
    ASSERT_FALSE(bar.empty() || keyer.empty()) << dir.err();
    click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
    ASSERT_TRUE(received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
    // The receive bridge must be up before the loop starts. Only then does its "désactivé" line
    // further down show that the keyer took it down.
    ASSERT_TRUE(poll_until(15s, [&] { return dir.out().find("Pont audio d'écoute RX activé") != std::string::npos; }))
        << dir.out() << dir.err();

    const ImVec2 size = testsupport::window_size(on, keyer);
    ASSERT_GT(size.x, 0);
    OffscreenKeyer off(size, language);
    const std::string start = platform::gui::display_text(quorvan::tr(language, "btn_start_loop"));
    const auto at = off.window.locate({start.c_str()}, "##toggle");
    ASSERT_TRUE(at);
    radio.clear_frames();
    click_at(x->name(), keyer, at->first, at->second);
    ASSERT_TRUE(received(radio, kPttOn)) << dump(radio.frames());
    // The radio is keyed in data mode, as the slot asks by default.
    EXPECT_TRUE(radio.data_mode());

    // The user speaks (a 1500 Hz tone) during the transmit phase.
    const auto rec = pulse.play_and_record("mic_feed", testsupport::sine_tone(1500, 0.5, 3.0), "radio_tx", 3.0);
    const double message = testsupport::tone_level(rec.output, 700), mic = testsupport::tone_level(rec.output, 1500);
    std::printf("radio card during the keyer's transmit phase: message %.4f, microphone %.5f\n", message, mic);
    // Guards the low limit below: if the tone had not reached the microphone's side, silence on
    // the radio's card would prove nothing.
    EXPECT_GT(testsupport::tone_level(rec.input, 1500), 0.2) << "the microphone heard the tone";
    EXPECT_GT(message, 0.05);
    // The microphone has to stay under a tenth of the least level accepted for the message.
    EXPECT_LT(mic, 0.005);
    // Searches the output since the program started, so a transmit bridge that came up for a
    // moment would be found too.
    EXPECT_EQ(dir.out().find("Pont audio d'émission TX activé"), std::string::npos) << dir.out();
    EXPECT_NE(dir.out().find("Pont audio d'écoute RX désactivé"), std::string::npos) << dir.out();

    testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
    EXPECT_EQ(wait_exit(pid, 60s), 0) << dir.err();
    // The program is closed while the keyer may still be transmitting, and the radio must be left
    // unkeyed.
    EXPECT_FALSE(radio.ptt());
}

}  // namespace
