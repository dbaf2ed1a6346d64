// The keyer on real named cards: a private PulseAudio with null sinks
// (pulse_server.hpp) through the program's own SDL layer.
#include <gtest/gtest.h>

#include <cerrno>

#include "gui/app/app.hpp"
#include "gui/app/language.hpp"
#include "gui/keyer/beacon.hpp"
#include "mp3_files.hpp"
#include "platform/os_error.hpp"
#include "pulse_server.hpp"

namespace quorvan {
namespace {

// Plays through the program's SDL layer into a private sound server. start_cycle sets up slot 0
// and takes one step on the real clock; TearDown stops the cycle whatever the test left running.
class KeyerRealSound : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp early and the test body is not run. TearDown still is, so it has
        // to cope with an app that was not set up any further.
        if (!pulse.problem().empty()) GTEST_SKIP() << pulse.problem();
        app.audio_devices = &platform::sdl_audio_devices();
        tone = (dir.path() / "tone.mp3").string();
        ASSERT_TRUE(testsupport::make_tone_mp3(tone, 6.0, 48000)) << "sox and lame are needed";
    }
    void TearDown() override { stop_beacon(app, platform::system_clock()); }
    void start_cycle(const std::string& path) {
        app.keyer.slots[0].mp3_path = path;
        app.keyer.running = true;
        // Forces the starting phase, so the single step that follows begins a transmission instead
        // of continuing an earlier phase.
        app.keyer.phase = BeaconPhase::Starting;
        run_beacon_step(app, platform::system_clock(), mp3_keyer_sound(app.audio_devices));
    }

    // Declared first and so destroyed last: the app and any playback it still holds go away while
    // the server is there.
    testsupport::PulseServer pulse;
    testsupport::TempDir dir;
    std::string tone;
    App app;
};

TEST_F(KeyerRealSound, AutomaticChoicePlaysOnTheRadioCodecOnly) {
    select_keyer_output_card(app.keyer, list_audio_devices(*app.audio_devices));
    EXPECT_EQ(app.keyer.card_status, "Auto (Icom) : USB Audio CODEC");
    start_cycle(tone);
    ASSERT_TRUE(app.keyer.playback) << app.keyer.message.value_or("");
    EXPECT_FALSE(app.keyer.message);
    // The speakers' monitor as "input", the codec's as "output".
    const auto rec = pulse.play_and_record("speakers", std::vector<float>(4800, 0.0f), "radio_tx", 3.0);
    // The samples played to the speakers are zeros, so a 700 Hz level there could come only from
    // the keyer's message reaching the wrong card.
    const double codec = testsupport::tone_level(rec.output, 700), speakers = testsupport::tone_level(rec.input, 700);
    EXPECT_GT(codec, 0.05) << "speakers " << speakers;
    EXPECT_LT(speakers, 0.005) << "codec " << codec;
}

TEST_F(KeyerRealSound, AMissingFileIsReportedAtTheFirstPhaseOnly) {
    const std::string absent = (dir.path() / "absent.mp3").string();
    start_cycle(absent);
    // The message is the translated text, a colon and the system's own wording for a missing file.
    EXPECT_EQ(app.keyer.message, std::string(tr(app.language, "status_error_audio_not_found")) + ": " +
                                     platform::os_error_text(ENOENT));
    EXPECT_FALSE(app.keyer.playback);
    // The transmit phase goes on without sound; a missing file does not stop the cycle.
    EXPECT_TRUE(app.transmitting);
}

}  // namespace
}  // namespace quorvan
