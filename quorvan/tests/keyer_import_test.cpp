// A slot's audio file: the import into "samples", the length measurement and
// the player, on MP3 files made at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <variant>

#include "app_working_dir.hpp"
#include "database/settings_store.hpp"
#include "gui/app/language.hpp"
#include "gui/keyer/beacon.hpp"
#include "gui/keyer/keyer_import.hpp"
#include "gui/keyer/keyer_sound.hpp"
#include "gui/keyer/mp3_file.hpp"
#include "mp3_files.hpp"
#include "platform/fake_audio_devices.hpp"

namespace quorvan {
namespace {

namespace fs = std::filesystem;

// Gives each test a loaded App and a three-second tone outside "samples". The base SetUp has to
// come first, since the settings and the relative paths below depend on the working directory.
class KeyerImport : public testsupport::AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        app = load_quietly();
        fs::create_directory("elsewhere");
        ASSERT_TRUE(testsupport::make_tone_mp3("elsewhere/cq.mp3", 3.0)) << "sox and lame are needed";
    }
    // A dialog that stays open for `open_polls` polls, then closes on `chosen`;
    // it notes the filter it was shown with.
    void fake_dialog(std::optional<std::string> chosen, int open_polls = 0) {
        // Calling this opens a dialog and notes its filter; the function it returns is polled
        // afterwards. The captured `this` ties the callback to the fixture, which also owns the
        // app.
        app.open_file_dialog = [this, chosen, open_polls](const FileTypeFilter& f) -> FileDialogPoll {
            filters.push_back(f.name + "|" + f.extension);
            // Each dialog has its own countdown. With open_polls = 2 the first two polls find it
            // open and the third gives the outcome.
            return [chosen, left = open_polls]() mutable -> std::optional<FileDialogOutcome> {
                // An empty result means the dialog is still open. A cancelled one is different: an
                // outcome that holds no path.
                if (left-- > 0) return std::nullopt;
                return FileDialogOutcome{chosen};
            };
        };
    }
    // With no open polls the first poll already closes the dialog, so one start and one continue
    // complete the import.
    void import(std::optional<std::string> chosen) {
        fake_dialog(chosen);
        start_keyer_import(app);
        continue_keyer_import(app);
        EXPECT_FALSE(app.keyer.import_dialog);
    }
    // Reads the settings store rather than the app, so a value that changed in memory alone is not
    // taken for a saved one. "(absent)" tells a missing key from an empty text.
    std::string stored(const std::string& key) {
        const SettingsMap map = load_settings();
        const auto it = map.find(key);
        return it == map.end() ? "(absent)" : it->second;
    }
    const KeyerSlot& slot() { return app.keyer.slots[app.keyer.selected_slot]; }

    App app;
    std::string path_copy;
    // Equal to a slot's default transmit time, so a failed measurement leaves both at 5.
    float tx_copy = 5.0f;
    std::vector<std::string> filters;
};

TEST_F(KeyerImport, CopiesIntoSamplesStoresThePathAndTheLength) {
    // Read before the import, so that the later comparisons have bytes that no copy can have
    // touched.
    const std::string original = read_file("elsewhere/cq.mp3");
    // A leftover message, which the successful import has to clear.
    app.keyer.message = "old";
    import(fs::absolute("elsewhere/cq.mp3").string());
    EXPECT_EQ(filters, std::vector<std::string>{"Audio MP3|mp3"});
    EXPECT_EQ(slot().mp3_path, "samples/cq.mp3");
    EXPECT_FLOAT_EQ(slot().tx_duration, 3.0f);
    EXPECT_FALSE(app.keyer.message);
    EXPECT_EQ(read_file("samples/cq.mp3"), original);
    EXPECT_EQ(stored("keyer_mp3path_0"), "samples/cq.mp3");
    // A whole number of seconds is stored without decimals: 3.0 becomes "3".
    EXPECT_EQ(stored("keyer_duration_0"), "3");

    // The file already in "samples", by either path: its bytes stay.
    for (const std::string& again : {std::string("samples/cq.mp3"), fs::absolute("samples/cq.mp3").string()}) {
        import(again);
        // Source and target are the same file here. A copy that emptied the target before reading
        // the source would lose the audio, and the byte comparison would show it.
        EXPECT_EQ(read_file("samples/cq.mp3"), original) << again;
        EXPECT_EQ(slot().mp3_path, "samples/cq.mp3");
    }

    // A file of that name from elsewhere replaces the copy.
    ASSERT_TRUE(testsupport::make_tone_mp3("elsewhere/cq.mp3", 1.0));
    import("elsewhere/cq.mp3");
    // The new tone lasts one second instead of three, so both the bytes and the measured length
    // tell the replacement from the old copy.
    EXPECT_EQ(read_file("samples/cq.mp3"), read_file("elsewhere/cq.mp3"));
    EXPECT_FLOAT_EQ(slot().tx_duration, 1.0f);
}

TEST_F(KeyerImport, ChoicesWithoutAFileNameChangeNothing) {
    // A cancelled dialog, three paths with no usable last part, a missing file and a directory.
    // The slot is not reset between them, so a path stored by one would show up in the checks that
    // follow.
    for (const std::optional<std::string>& chosen :
         {std::optional<std::string>{}, std::optional<std::string>{"elsewhere/.."},
          std::optional<std::string>{"elsewhere/."}, std::optional<std::string>{"elsewhere/"},
          std::optional<std::string>{"elsewhere/absent.mp3"}, std::optional<std::string>{"elsewhere"}}) {
        import(chosen);
        EXPECT_EQ(slot().mp3_path, "") << chosen.value_or("(cancel)");
        EXPECT_EQ(stored("keyer_mp3path_0"), "(absent)");
    }
    // The directory was itself among the choices; it and the file in it must still be there.
    EXPECT_TRUE(fs::is_directory("elsewhere"));
    EXPECT_TRUE(fs::exists("elsewhere/cq.mp3"));
}

// The program runs on while the dialog is up: nothing changes until it
// closes, a second click opens no second dialog, and the file goes to the
// slot the dialog was opened for.
TEST_F(KeyerImport, AnOpenDialogIsPumpedUntilItClosesOnTheSlotItWasOpenedFor) {
    fake_dialog("elsewhere/cq.mp3", 2);
    // Slot 3 is selected when the dialog opens and slot 7 before it closes, so the result shows
    // which of the two the import remembers.
    app.keyer.selected_slot = 3;
    start_keyer_import(app);
    app.keyer.selected_slot = 7;
    start_keyer_import(app);
    // These are the two polls that find the dialog open. The import stays pending and no file may
    // appear in "samples".
    for (int i = 0; i < 2; ++i) {
        continue_keyer_import(app);
        ASSERT_TRUE(app.keyer.import_dialog) << i;
        EXPECT_FALSE(fs::exists("samples/cq.mp3")) << i;
    }
    continue_keyer_import(app);
    EXPECT_FALSE(app.keyer.import_dialog);
    // The fake notes a filter each time a dialog is opened, so one entry means that the second
    // start opened nothing.
    EXPECT_EQ(filters.size(), 1u) << "one dialog";
    EXPECT_EQ(app.keyer.slots[3].mp3_path, "samples/cq.mp3");
    EXPECT_EQ(app.keyer.slots[7].mp3_path, "");
    EXPECT_EQ(stored("keyer_mp3path_3"), "samples/cq.mp3");
}

TEST_F(KeyerImport, ANonAudioFileIsStoredWithItsDurationKept) {
    // A text under an .mp3 name is copied and its path stored, but it gives no length, so the slot
    // keeps its 5 seconds. No message is raised for it.
    write_file("elsewhere/notes.mp3", "pas du son\n");
    import("elsewhere/notes.mp3");
    EXPECT_EQ(slot().mp3_path, "samples/notes.mp3");
    EXPECT_EQ(slot().tx_duration, 5.0f);
    EXPECT_FALSE(app.keyer.message);
}

TEST_F(KeyerImport, CalculateReportsOnlyAFileThatCannotBeOpened) {
    const std::string not_found = tr(app.language, "status_error_file_not_found");
    // An empty path and a missing file give the same message and leave the slot's time alone.
    for (const char* bad : {"", "elsewhere/absent.mp3"}) {
        path_copy = bad;
        measure_mp3_duration(app, path_copy, tx_copy);
        EXPECT_EQ(app.keyer.message, not_found) << bad;
        EXPECT_EQ(slot().tx_duration, 5.0f);
    }
    path_copy = "elsewhere/cq.mp3";
    measure_mp3_duration(app, path_copy, tx_copy);
    // The message from the loop above was still set, so this also shows that a successful
    // measurement clears it.
    EXPECT_FALSE(app.keyer.message);
    EXPECT_FLOAT_EQ(slot().tx_duration, 3.0f);
    EXPECT_EQ(stored("keyer_duration_0"), "3");
    EXPECT_EQ(slot().mp3_path, "");  // the editor stores the path copy

    // Not audio: nothing changes, nothing is shown.
    write_file("notes.txt", "73 de F4XYZ\n");
    path_copy = "notes.txt";
    // Set to the slot's present value, so that the two start out equal and a change to either one
    // is seen.
    tx_copy = 3.0f;
    measure_mp3_duration(app, path_copy, tx_copy);
    EXPECT_FALSE(app.keyer.message);
    EXPECT_FLOAT_EQ(slot().tx_duration, 3.0f);
    EXPECT_FLOAT_EQ(tx_copy, 3.0f);
}

TEST_F(KeyerImport, LengthsBeyondTheSliderAndOfSpeech) {
    ASSERT_TRUE(testsupport::make_tone_mp3("long.mp3", 90.0, 48000));
    path_copy = "long.mp3";
    measure_mp3_duration(app, path_copy, tx_copy);
    // The stored length is the file's own 90 seconds; it is not cut to what the slider can show.
    EXPECT_EQ(stored("keyer_duration_0"), "90");
    ASSERT_TRUE(testsupport::make_speech_mp3("speech.mp3", "CQ CQ de Fox Four"));
    const auto speech = mp3_length_seconds("speech.mp3");
    // The result is a variant around an optional, so both layers are checked before the number is
    // read.
    ASSERT_TRUE(std::holds_alternative<std::optional<float>>(speech));
    const auto seconds = std::get<std::optional<float>>(speech);
    ASSERT_TRUE(seconds);
    // The length of synthesised speech is not fixed, so plausible bounds stand here instead of an
    // exact value.
    EXPECT_GT(*seconds, 0.5f);
    EXPECT_LT(*seconds, 10.0f);
}

TEST_F(KeyerImport, PlayerDecodesAsTheStreamAsksAndFallsSilentWhenDropped) {
    platform::FakeAudioDevices layer;
    layer.outputs.resize(1);
    layer.outputs[0].card.name = "USB Audio CODEC";
    const KeyerSound sound = mp3_keyer_sound(&layer);

    KeyerSoundStart started = sound(kAutomaticCard, "elsewhere/cq.mp3");
    ASSERT_TRUE(started.playback) << started.error_text;
    // One start opens one stream, which is the one followed below.
    ASSERT_EQ(layer.streams().size(), 1u);
    const auto stream = layer.streams()[0];
    EXPECT_EQ(stream->card, "USB Audio CODEC");
    EXPECT_EQ(stream->config, (platform::AudioConfig{44100, 1, platform::SampleFormat::F32}));
    EXPECT_TRUE(stream->started());
    // Three seconds of tone, then silence.
    std::vector<float> period(441);
    float loudest = 0;
    std::size_t periods_with_sound = 0;
    // A period of 441 samples at 44100 Hz is 10 ms, so 400 of them cover 4 s: the three seconds of
    // tone and one more. The stream must keep running through the silence after the file's end.
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(stream->run_period(period.data(), period.size()));
        float peak = 0;
        for (float s : period) peak = std::max(peak, std::fabs(s));
        loudest = std::max(loudest, peak);
        if (peak > 0.01f) ++periods_with_sound;
    }
    EXPECT_GT(loudest, 0.3f);
    // Three seconds at 10 ms a period make 300. The margin of 3 periods allows 30 ms for what MP3
    // coding adds or blurs at the ends.
    EXPECT_NEAR(static_cast<double>(periods_with_sound), 300.0, 3.0);
    // Dropping the playback object is what ends the sound: the stream closes and refuses further
    // periods.
    started.playback.reset();
    EXPECT_TRUE(stream->closed());
    EXPECT_FALSE(stream->run_period(period.data(), period.size()));

    write_file("notes.mp3", "pas du son\n");
    const KeyerSoundStart text = sound(kAutomaticCard, "notes.mp3");
    // The card opens before the text fails to decode, so the error names the decoding and no
    // playback is handed out.
    EXPECT_TRUE(text.stream_opened);
    EXPECT_FALSE(text.playback);
    EXPECT_STREQ(text.error_key, "status_error_mp3_decode");
    EXPECT_FALSE(text.error_text.empty());
}

// The card's periods paced by the same fake clock as the cycle's frames.
TEST_F(KeyerImport, ALongFileIsCutAtTheEndOfTheTransmitPhase) {
    // Twelve seconds outlast the slot's default transmit time of 5 s, so the sound can end in time
    // only by being cut.
    ASSERT_TRUE(testsupport::make_tone_mp3("long.mp3", 12.0, 48000));
    platform::FakeAudioDevices layer;
    layer.outputs.resize(1);
    layer.outputs[0].card.name = "USB Audio CODEC";
    app.keyer.slots[0].mp3_path = "long.mp3";
    app.keyer.running = true;
    const KeyerSound sound = mp3_keyer_sound(&layer);
    // The first step leaves the starting phase, begins to transmit and starts the file, all at the
    // current time of the fake clock.
    run_beacon_step(app, clock_, sound);
    ASSERT_TRUE(app.keyer.playback) << app.keyer.message.value_or("");
    const auto stream = layer.streams().at(0);
    std::vector<float> period(480);  // 10 ms
    std::size_t periods_with_sound = 0;
    // Eight seconds cover the 5 s of transmission and reach 3 s into the 10 s interval, which is
    // why the phase is Receiving at the end.
    for (int ms = 10; ms <= 8000; ms += 10) {
        clock_.advance(std::chrono::milliseconds(10));
        // A closed stream returns false and leaves the old samples in the buffer; testing the
        // result first keeps them from being counted again.
        if (stream->run_period(period.data(), period.size()) &&
            std::any_of(period.begin(), period.end(), [](float x) { return std::fabs(x) > 0.05f; }))
            ++periods_with_sound;
        // The cycle is stepped every 50 ms, after the card's period for the same instant. At 5000
        // ms the 500th period is played and the step then closes the stream, which makes the count
        // below exact.
        if (ms % 50 == 0) run_beacon_step(app, clock_, sound);
    }
    EXPECT_EQ(app.keyer.phase, BeaconPhase::Receiving);
    EXPECT_TRUE(stream->closed());
    EXPECT_EQ(periods_with_sound, 500u);  // 5 s
    stop_beacon(app, clock_);
}

}  // namespace
}  // namespace quorvan
