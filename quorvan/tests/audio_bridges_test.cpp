/*
 * Drives the two audio bridges, receive monitor and data transmit, through fake sound cards and a
 * hand-moved clock. The fixture's frame() makes one supervision pass, waits for the worker and
 * returns the lines that pass put on stdout and stderr; the tests compare these with the bridge
 * slots in App and with the fake layer's log of device calls. Tests about a single start or stop
 * go past the supervision and start a bridge directly. App keeps only a pointer to the fake layer,
 * so a layer must outlive its use by the app.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "bridge_starts.hpp"
#include "console_tap.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/stop_bridges.hpp"
#include "platform/fake_audio_devices.hpp"
#include "poll_until.hpp"

namespace quorvan {
namespace {

using platform::FakeAudioDevices;

using testsupport::rx_started;
using testsupport::started;
using testsupport::tx_started;
using platform::FakeCard;
using platform::SampleFormat;

// Compared whole, newline included. State changes are expected on stdout and failures on stderr,
// so a text moved to the other stream fails the tests too.
constexpr const char* kRxOn = "Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)\n";
constexpr const char* kRxOff = "Pont audio d'écoute RX désactivé\n";
constexpr const char* kTxOn = "Pont audio d'émission TX activé (Micro PC -> Icom TX USB)\n";
constexpr const char* kTxOff = "Pont audio d'émission TX désactivé\n";

// Stereo float unless told otherwise; the radio's cards ask for mono integers, so a bridge between
// the two has to convert both format and channel count.
FakeCard card(const char* name, SampleFormat format = SampleFormat::F32, std::uint16_t channels = 2) {
    FakeCard c;
    c.card.name = name;
    c.config.format = format;
    c.config.channels = channels;
    return c;
}

// The radio's card first in both lists, the PC's cards second.
void fill(FakeAudioDevices& l) {
    // Tests index these lists directly: inputs[0] and outputs[0] are the pair the receive bridge
    // uses, inputs[1] and outputs[1] the transmit pair. Reordering them breaks every test that
    // plants a fault by index.
    l.inputs = {card("USB Audio CODEC", SampleFormat::I16, 1), card("Microphone")};
    l.outputs = {card("Haut-parleurs"), card("USB Audio CODEC", SampleFormat::U16, 1)};
    // Both defaults are PC cards, so a test can tell a fallback to the default from a match on the
    // radio's name.
    l.default_input = 1;
    l.default_output = 0;
}

class AudioBridges : public ::testing::Test {
protected:
    // Meets every condition of the receive monitor and leaves transmission alone, so the first
    // frame() of a test starts the receive bridge and nothing else.
    AudioBridges() {
        fill(layer);
        app.audio_devices = &layer;
        app.audio_input_device = "USB Audio CODEC";
        app.audio_output_device = "USB Audio CODEC";
        app.audio_monitor_device = "Haut-parleurs";
        app.audio_mic_device = "Microphone";
        app.link_running = true;
        app.radio_answered = true;
        app.rx_audio_monitor = true;
    }
    // One frame's console lines, once the worker did what the frame asked.
    std::pair<std::string, std::string> frame() {
        // The tap lives for one call and covers the settling too, so each result holds the lines
        // of its own frame, the worker's included.
        testsupport::ConsoleTap tap(false);
        supervise_audio_bridges(app, clock);
        settle_audio_bridges(app);
        return {tap.out(), tap.err()};
    }

    platform::FakeClock clock;
    // Declared before app and therefore destroyed after it: bridges still running when a test ends
    // close their streams on a live layer.
    FakeAudioDevices layer;
    App app;
};

TEST_F(AudioBridges, FollowTheMonitorTransmitAndDataFlags) {
    EXPECT_EQ(frame(), std::make_pair(std::string(kRxOn), std::string()));
    ASSERT_TRUE(app.rx_monitor_bridge);
    // Both cards are opened before either is started, capture first in each step.
    EXPECT_EQ(layer.log->lines(), (std::vector<std::string>{"open input USB Audio CODEC", "open output Haut-parleurs",
                                                            "start input USB Audio CODEC", "start output Haut-parleurs"}));
    EXPECT_EQ(layer.streams()[0]->config, layer.inputs[0].config);  // each at its own configuration
    EXPECT_EQ(layer.streams()[1]->config, layer.outputs[0].config);
    // Nothing changed, so a running bridge is neither restarted nor announced again.
    EXPECT_EQ(frame(), std::make_pair(std::string(), std::string()));

    app.is_data_mode = true;
    app.transmitting = true;
    // One frame makes both switches. The receive line comes first here and also on the way back,
    // where it is the one being turned on.
    EXPECT_EQ(frame().first, std::string(kRxOff) + kTxOn);
    EXPECT_FALSE(app.rx_monitor_bridge);
    EXPECT_TRUE(app.tx_bridge);
    app.transmitting = false;
    EXPECT_EQ(frame().first, std::string(kRxOn) + kTxOff);

    app.is_data_mode = false;
    app.transmitting = true;  // voice: the transmit bridge stays off
    // Transmitting silences the monitor in voice as well; data mode only decides whether the
    // transmit bridge replaces it.
    EXPECT_EQ(frame().first, kRxOff);
    EXPECT_EQ(frame().first, "");
    EXPECT_FALSE(app.tx_bridge);

    app.transmitting = false;
    EXPECT_EQ(frame().first, kRxOn);
    app.rx_audio_monitor = false;
    EXPECT_EQ(frame().first, kRxOff);
    app.rx_audio_monitor = true;
    // The monitor is already off at this point, so the empty output shows that no start was
    // attempted, not that a stop went unprinted.
    app.radio_answered = false;  // not before the radio answered
    EXPECT_EQ(frame().first, "");
}

TEST_F(AudioBridges, AFailedStartIsRetriedOnceASecondAndPrintedWhenItsTextChanges) {
    const std::string format_line = "Échec de l'activation du retour d'écoute RX : Format d'entrée RX non géré\n";
    // An unsupported format is refused before any card is opened, which is why this try adds
    // nothing to the count of opens below.
    layer.inputs[0].config.format = SampleFormat::Other;  // native 32-bit integer
    EXPECT_EQ(frame(), std::make_pair(std::string(), format_line));
    layer.inputs[0].config.format = SampleFormat::I16;
    layer.outputs[0].open_error = "boom";
    // Ten seconds of frames at 60 a second: ten tries, one line for the new text.
    std::string err;
    // Sixty steps of 16667 µs make 1,000,020 µs, just over the retry interval, so every sixtieth
    // frame tries again: ten tries in 600 frames. With 16666 µs the sixtieth frame would fall
    // short at 999,960 and only nine tries would fit.
    for (int i = 0; i < 600; ++i) {
        clock.advance(std::chrono::microseconds(16667));
        err += frame().second;
    }
    // The first of the ten tries prints because its text differs from the format error; the other
    // nine repeat it and stay silent.
    EXPECT_EQ(err, "Échec de l'activation du retour d'écoute RX : Échec d'ouverture flux écoute PC : boom\n");
    const auto lines = layer.log->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "open input USB Audio CODEC"), 10);
    EXPECT_FALSE(app.rx_monitor_bridge);

    // Not wanted for a moment: the next want tries at once and prints again.
    app.rx_audio_monitor = false;
    // This frame sees the bridge unwanted and so forgets the wait and the last text; without it
    // the next start would have to sit out the second.
    frame();
    app.rx_audio_monitor = true;
    // Neither name is in the fake lists. The missing capture card is reported first, so the
    // missing playback card never shows.
    app.audio_input_device = "Casque USB";
    app.audio_monitor_device = "Casque";
    EXPECT_EQ(frame().second,
              "Échec de l'activation du retour d'écoute RX : Périphérique de réception audio RX introuvable\n");
    app.rx_audio_monitor = false;
    app.is_data_mode = true;
    app.transmitting = true;
    app.audio_mic_device = "Casque USB";
    app.audio_output_device = "Casque";
    // Transmit has its own retry state, so the receive failure just before neither delays this try
    // nor hides its text.
    EXPECT_EQ(frame().second, "Échec de l'activation du pont d'émission TX : Microphone d'entrée PC introuvable\n");
    // Exactly one second is enough for a new try; it fails with the same text and prints nothing,
    // but restarts the wait.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(frame().second, "");
    layer.outputs[0].open_error.clear();
    app.audio_mic_device = "Microphone";
    app.audio_output_device = "USB Audio CODEC";
    EXPECT_EQ(frame().second, "") << "still within the second";
    EXPECT_FALSE(app.tx_bridge);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(frame(), std::make_pair(std::string(kTxOn), std::string()));
}

// The worker opens the cards: a frame asks and goes on, a start under way is
// not asked again, and a switch made meanwhile keeps the lines' order.
TEST_F(AudioBridges, FramesDoNotWaitForTheCards) {
    std::promise<void> gate;
    // Shared because the callback is stored as a copyable function and may wait more than once,
    // for each card opened.
    std::shared_future<void> opened(gate.get_future());
    layer.on_open = [opened] { opened.wait(); };
    testsupport::ConsoleTap tap(false);
    // Three seconds on the fake clock, well past the retry interval, while the first open is still
    // blocked. If supervision waited for the card, this loop would never end, since the gate opens
    // only after it.
    for (int i = 0; i < 180; ++i) {
        supervise_audio_bridges(app, clock);
        clock.advance(std::chrono::microseconds(16667));
    }
    EXPECT_TRUE(app.rx_retry.starting);
    EXPECT_FALSE(app.rx_monitor_bridge);
    app.is_data_mode = true;
    app.transmitting = true;
    // The start is still blocked when the wanted bridge changes, so the stop and the transmit
    // start have to queue behind it.
    supervise_audio_bridges(app, clock);
    // Must come before settling, which waits for the worker that this gate holds.
    gate.set_value();
    settle_audio_bridges(app);
    // The overtaken receive start still completes and is announced, then undone, so the console
    // never shows an "off" without its "on".
    EXPECT_EQ(tap.out(), std::string(kRxOn) + kRxOff + kTxOn);
    EXPECT_EQ(tap.err(), "");
    EXPECT_FALSE(app.rx_monitor_bridge);
    EXPECT_TRUE(app.tx_bridge);
    const auto lines = layer.log->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "open input USB Audio CODEC"), 1);
}

// While the keyer plays, its message alone goes on the air.
TEST_F(AudioBridges, TheTransmitBridgeStaysOffWhileTheKeyerRuns) {
    app.is_data_mode = true;
    app.transmitting = true;
    app.keyer.running = true;
    EXPECT_EQ(frame(), std::make_pair(std::string(), std::string()));
    EXPECT_FALSE(app.tx_bridge);
    app.keyer.running = false;
    EXPECT_EQ(frame().first, kTxOn);
    // The keyer also takes over from a bridge that is already running, not just from one about to
    // start.
    app.keyer.running = true;
    EXPECT_EQ(frame().first, kTxOff);
}

// Where a setup plants two faults, the one expected to come later carries the text "x"; seeing "x"
// would mean the start steps had changed order.
TEST_F(AudioBridges, EveryStartFailureInItsOrder) {
    using Setup = std::function<void(FakeAudioDevices&, bool rx)>;
    // The radio card is the rx capture and the tx playback; the PC's the others.
    const auto capture = [](FakeAudioDevices& l, bool rx) -> FakeCard& { return l.inputs[rx ? 0 : 1]; };
    // Returns a reference, so a setup changes the card in the list itself and not a copy.
    const auto playback = [](FakeAudioDevices& l, bool rx) -> FakeCard& { return l.outputs[rx ? 0 : 1]; };
    struct Case {
        Setup setup;
        const char* rx;
        const char* tx;
    };
    const Case cases[] = {
        {[&](auto& l, bool rx) { capture(l, rx).config_error = "boom"; playback(l, rx).config_error = "x"; },
         "Erreur format entrée RX : boom", "Erreur format entrée micro : boom"},
        {[&](auto& l, bool rx) { playback(l, rx).config_error = "boom"; },
         "Erreur format sortie PC : boom", "Erreur format sortie TX : boom"},
        {[&](auto& l, bool rx) { capture(l, rx).config.format = SampleFormat::Other; playback(l, rx).open_error = "x"; },
         "Format d'entrée RX non géré", "Format d'entrée micro non géré"},
        {[&](auto& l, bool rx) { capture(l, rx).open_error = "boom"; },
         "Échec d'ouverture flux capture RX : boom", "Échec d'ouverture flux capture micro : boom"},
        {[&](auto& l, bool rx) { playback(l, rx).config.format = SampleFormat::Other; },
         "Format d'écoute PC non géré", "Format d'émission TX non géré"},
        {[&](auto& l, bool rx) { playback(l, rx).open_error = "boom"; capture(l, rx).start_error = "x"; },
         "Échec d'ouverture flux écoute PC : boom", "Échec d'ouverture flux émission TX : boom"},
        {[&](auto& l, bool rx) { capture(l, rx).start_error = "boom"; playback(l, rx).start_error = "x"; },
         "Échec démarrage capture RX : boom", "Échec démarrage capture micro : boom"},
        {[&](auto& l, bool rx) { playback(l, rx).start_error = "boom"; },
         "Échec démarrage écoute PC : boom", "Échec démarrage émission TX : boom"},
    };
    for (const bool rx : {true, false}) {
        for (const auto& c : cases) {
            // A new layer for each case keeps one case's faults and streams out of the next.
            FakeAudioDevices fresh;
            fill(fresh);
            c.setup(fresh, rx);
            app.audio_devices = &fresh;
            app.rx_retry.last_error.clear();
            app.tx_retry.last_error.clear();
            testsupport::ConsoleTap tap(false);
            // A direct start returns the bare reason; the "Échec de l'activation" prefix seen in
            // the other tests is not part of it.
            const auto error = rx ? rx_started(app) : tx_started(app);
            EXPECT_EQ(error.value_or(""), rx ? c.rx : c.tx);
            EXPECT_FALSE(rx ? app.rx_monitor_bridge : app.tx_bridge);
            EXPECT_EQ(tap.out(), "");
            // A start that fails halfway must close what it had already opened, for example the
            // capture when the playback cannot open.
            for (const auto& s : fresh.streams()) EXPECT_TRUE(s->closed()) << s->card;
        }
    }
    // The last layer died with the loop body, so the app must not keep pointing at it during
    // teardown.
    app.audio_devices = nullptr;
}

TEST_F(AudioBridges, EmptyFieldsUseTheDefaultCards) {
    for (auto* field : {&app.audio_input_device, &app.audio_monitor_device}) *field = "";
    // An empty name, this label and a name made of blanks all count as no choice.
    app.audio_mic_device = "Par défaut";
    app.audio_output_device = "  ";
    testsupport::ConsoleTap tap(false);
    EXPECT_EQ(rx_started(app), std::nullopt);
    EXPECT_EQ(tx_started(app), std::nullopt);
    const auto streams = layer.streams();
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0]->card, "Microphone");
    EXPECT_EQ(streams[1]->card, "Haut-parleurs");
    EXPECT_EQ(streams[2]->card, "Microphone");
    EXPECT_EQ(streams[3]->card, "Haut-parleurs");
}

TEST_F(AudioBridges, DisconnectStopsTheMonitorFirst) {
    testsupport::ConsoleTap tap(false);
    ASSERT_EQ(rx_started(app), std::nullopt);
    ASSERT_EQ(tx_started(app), std::nullopt);
    // Drops the opens and starts, leaving only the teardown to compare.
    layer.log->clear();
    disconnect(app, clock);
    // The slots are empty as soon as disconnect returns, before the worker has been waited for.
    EXPECT_FALSE(app.rx_monitor_bridge);
    EXPECT_FALSE(app.tx_bridge);
    settle_audio_bridges(app);
    EXPECT_EQ(tap.out(), std::string(kRxOn) + kTxOn + kRxOff + kTxOff);
    // Each bridge pauses both streams before closing either, and closes playback before capture.
    // The receive bridge is completely down before the transmit one is touched.
    EXPECT_EQ(layer.log->lines(),
              (std::vector<std::string>{"pause input USB Audio CODEC", "pause output Haut-parleurs",
                                        "close output Haut-parleurs", "close input USB Audio CODEC",
                                        "pause input Microphone", "pause output USB Audio CODEC",
                                        "close output USB Audio CODEC", "close input Microphone"}));
    EXPECT_FALSE(app.rx_monitor_bridge);
    EXPECT_FALSE(app.tx_bridge);
}

TEST_F(AudioBridges, SamplesFlowAndARemovedCardOnlyPrints) {
    testsupport::ConsoleTap tap(false);
    ASSERT_EQ(rx_started(app), std::nullopt);
    const auto streams = layer.streams();
    // A mono 16-bit capture into stereo floats, once the cushion is queued.
    std::vector<std::int16_t> in(app.rx_monitor_bridge->path->target_frames() + 2, 0);
    // Full scale both ways: 32767 becomes exactly 1.0 and -32767 exactly -1.0, and each mono
    // sample is copied to left and right.
    in[0] = 32767;
    in[1] = -32767;
    ASSERT_TRUE(streams[0]->run_period(in.data(), in.size()));
    float out[4];
    ASSERT_TRUE(streams[1]->run_period(out, 4));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1.0f, 1.0f, -1.0f, -1.0f}));

    // A stream error is reported but does not clear the slot; the bridge remains until something
    // stops it.
    streams[0]->fail("carte son retirée");
    EXPECT_EQ(tap.err(), "Erreur flux capture RX : carte son retirée\n");
    EXPECT_TRUE(app.rx_monitor_bridge);
    stop_rx_bridge(app);
    settle_audio_bridges(app);
    EXPECT_TRUE(streams[0]->closed() && streams[1]->closed());
}

// The playback side stopped consuming: the path fills and the capture drops
// what finds no room; neither the capture nor the stop waits.
TEST_F(AudioBridges, StopNeverHangsOnAFullPath) {
    // The fake streams now run by themselves; the test never calls run_period.
    layer.threads = true;
    layer.outputs[0].stalled = true;
    layer.outputs[1].stalled = true;
    testsupport::ConsoleTap tap(false);
    struct Bridge {
        BridgeKind kind;
        void (*stop)(App&);
        std::optional<RunningBridge> App::*slot;
    };
    for (auto [kind, stop, slot] : {Bridge{BridgeKind::Receive, stop_rx_bridge, &App::rx_monitor_bridge},
                                    Bridge{BridgeKind::Transmit, stop_tx_bridge, &App::tx_bridge}}) {
        ASSERT_EQ(started(app, kind), std::nullopt);
        // A reference into the slot's bridge, so it must not be used once stop has emptied the
        // slot.
        const auto& path = (app.*slot)->path;
        ASSERT_TRUE(testsupport::poll_until(std::chrono::seconds(10), [&] { return path->dropped_frames() > 0; },
                                            std::chrono::milliseconds(5)));
        // Real time, because the fixture's fake clock would not advance during a hang.
        const auto before = std::chrono::steady_clock::now();
        stop(app);
        settle_audio_bridges(app);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        EXPECT_FALSE(app.*slot);
    }
}

}  // namespace
}  // namespace quorvan
