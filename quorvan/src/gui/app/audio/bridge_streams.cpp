/*
 * Opens and closes the pair of streams behind a bridge. One BridgeSpec per kind holds the
 * callbacks and texts, so open_bridge takes the same steps for both: find the cards, read their
 * default formats, build the path, open the streams, start them. Samples then go from the capture
 * callback into the shared path and out through the playback callback. Failures come back as text
 * for the caller to print; the started and stopped lines are printed here.
 */
#include "gui/app/audio/bridge_worker.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "gui/app/audio/bridge_callbacks.hpp"
#include "gui/app/audio/sound_cards.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

using platform::AudioCard;
using platform::SampleFormat;
using platform::StreamCallbacks;

template <class T>
using CaptureFn = void (*)(BridgePath&, const T*, std::size_t);
template <class T>
using PlaybackFn = void (*)(BridgePath&, T*, std::size_t);
using ErrorFn = void (*)(std::string_view);

// The tables below fill these by position and all are plain strings, so swapping two fields
// compiles and mixes up the messages. Texts ending in a colon get the layer's error appended; the
// others are returned whole.
struct BridgeTexts {
    const char* capture_missing;
    const char* playback_missing;
    const char* capture_config;
    const char* playback_config;
    const char* capture_format;
    const char* capture_stream;
    const char* playback_format;
    const char* playback_stream;
    const char* capture_start;
    const char* playback_start;
    const char* started;
};

// One callback per sample format. The tables name the same overloaded function three times, and
// each field's pointer type selects the overload.
struct BridgeSpec {
    CaptureFn<float> capture_f32;
    CaptureFn<std::int16_t> capture_i16;
    CaptureFn<std::uint16_t> capture_u16;
    ErrorFn capture_error;
    PlaybackFn<float> playback_f32;
    PlaybackFn<std::int16_t> playback_i16;
    PlaybackFn<std::uint16_t> playback_u16;
    ErrorFn playback_error;
    BridgeTexts texts;
};

const BridgeSpec kRxBridge{
    on_rx_capture, on_rx_capture, on_rx_capture, on_rx_capture_error,
    on_monitor_playback, on_monitor_playback, on_monitor_playback, on_monitor_playback_error,
    {"Périphérique de réception audio RX introuvable", "Périphérique d'écoute audio PC introuvable",
     "Erreur format entrée RX : ", "Erreur format sortie PC : ", "Format d'entrée RX non géré",
     "Échec d'ouverture flux capture RX : ", "Format d'écoute PC non géré", "Échec d'ouverture flux écoute PC : ",
     "Échec démarrage capture RX : ", "Échec démarrage écoute PC : ",
     "Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)\n"}};

const BridgeSpec kTxBridge{
    on_mic_capture, on_mic_capture, on_mic_capture, on_mic_capture_error,
    on_tx_playback, on_tx_playback, on_tx_playback, on_tx_playback_error,
    {"Microphone d'entrée PC introuvable", "Carte son Icom d'émission TX introuvable",
     "Erreur format entrée micro : ", "Erreur format sortie TX : ", "Format d'entrée micro non géré",
     "Échec d'ouverture flux capture micro : ", "Format d'émission TX non géré",
     "Échec d'ouverture flux émission TX : ", "Échec démarrage capture micro : ", "Échec démarrage émission TX : ",
     "Pont audio d'émission TX activé (Micro PC -> Icom TX USB)\n"}};

// The stream's data callback for one format, holding the path.
template <class T, class Fn>
StreamCallbacks callbacks_for(Fn fn, std::shared_ptr<BridgePath> path, ErrorFn error) {
    // The copy of `path` in the lambda keeps the path alive as long as the stream holds its
    // callback. The cast trusts the caller to pick the T that matches the stream's format.
    return {[fn, path](void* samples, std::size_t count) { fn(*path, static_cast<T*>(samples), count); }, error};
}

std::optional<StreamCallbacks> capture_callbacks(const BridgeSpec& b, SampleFormat f, std::shared_ptr<BridgePath> p) {
    switch (f) {
        case SampleFormat::F32: return callbacks_for<const float>(b.capture_f32, std::move(p), b.capture_error);
        case SampleFormat::I16: return callbacks_for<const std::int16_t>(b.capture_i16, std::move(p), b.capture_error);
        case SampleFormat::U16: return callbacks_for<const std::uint16_t>(b.capture_u16, std::move(p), b.capture_error);
        case SampleFormat::Other: break;
    }
    // Reached for a format without a conversion; open_bridge then returns its format text instead
    // of opening the stream.
    return std::nullopt;
}

std::optional<StreamCallbacks> playback_callbacks(const BridgeSpec& b, SampleFormat f, std::shared_ptr<BridgePath> p) {
    switch (f) {
        case SampleFormat::F32: return callbacks_for<float>(b.playback_f32, std::move(p), b.playback_error);
        case SampleFormat::I16: return callbacks_for<std::int16_t>(b.playback_i16, std::move(p), b.playback_error);
        case SampleFormat::U16: return callbacks_for<std::uint16_t>(b.playback_u16, std::move(p), b.playback_error);
        case SampleFormat::Other: break;
    }
    return std::nullopt;
}

// A blank field or the default text selects the layer's default card. For any other name the
// result of the search stands, without falling back to the default here.
std::optional<AudioCard> resolve(platform::AudioDevices& layer, AudioDirection direction, const std::string& field) {
    if (platform::trim_unicode_space(field).empty() || field == kDefaultCardText) return layer.default_card(direction);
    return find_audio_device(layer, direction, field);
}

const BridgeSpec& spec_of(BridgeKind kind) { return kind == BridgeKind::Receive ? kRxBridge : kTxBridge; }

}  // namespace

// Returns nothing on success and the error text otherwise. `slot` is written only after both
// streams have started, so a failed open leaves it as it was.
std::optional<std::string> open_bridge(std::optional<AudioBridge>& slot, BridgeKind kind, const BridgeCards& cards) {
    const BridgeSpec& b = spec_of(kind);
    const BridgeTexts& t = b.texts;
    if (!cards.layer) return t.capture_missing;
    platform::AudioDevices& layer = *cards.layer;
    const auto capture_card = resolve(layer, AudioDirection::Input, cards.capture);
    const auto playback_card = resolve(layer, AudioDirection::Output, cards.playback);
    if (!capture_card) return t.capture_missing;
    if (!playback_card) return t.playback_missing;

    const auto capture_config = layer.default_config(*capture_card, AudioDirection::Input);
    if (!capture_config.value) return t.capture_config + capture_config.error;
    const auto playback_config = layer.default_config(*playback_card, AudioDirection::Output);
    if (!playback_config.value) return t.playback_config + playback_config.error;

    // From here on an early return destroys this local, which closes the path and drops the
    // streams opened so far. A playback that fails to open therefore leaves no capture running.
    AudioBridge bridge;
    // Built before the streams because their callbacks hold it, and from the same configs the
    // streams are opened with: its channel counts and rates must match the samples it is given.
    bridge.path = std::make_shared<BridgePath>(*capture_config.value, *playback_config.value);
    auto capture_cb = capture_callbacks(b, capture_config.value->format, bridge.path);
    if (!capture_cb) return t.capture_format;
    auto capture = layer.open_stream(*capture_card, AudioDirection::Input, *capture_config.value, std::move(*capture_cb));
    if (!capture.value) return t.capture_stream + capture.error;
    bridge.capture = std::move(*capture.value);

    auto playback_cb = playback_callbacks(b, playback_config.value->format, bridge.path);
    if (!playback_cb) return t.playback_format;
    auto playback =
        layer.open_stream(*playback_card, AudioDirection::Output, *playback_config.value, std::move(*playback_cb));
    if (!playback.value) return t.playback_stream + playback.error;
    bridge.playback = std::move(*playback.value);

    // The playback can start on an empty path: it plays silence until the cushion and its own
    // period are queued. At 48000 Hz with the default 40 ms target and a 480-frame period, that is
    // 1920 + 480 = 2400 frames.
    if (auto e = bridge.capture->start()) return t.capture_start + *e;
    if (auto e = bridge.playback->start()) return t.playback_start + *e;

    // If the slot already held a bridge, the move assignment releases the old one first, after the
    // new streams are already running.
    slot = std::move(bridge);
    platform::console_out(t.started);
    return std::nullopt;
}

void close_bridge(std::optional<AudioBridge>& slot, BridgeKind kind) {
    if (!slot) return;
    AudioBridge bridge = std::move(*slot);
    // Moving out of an optional leaves it engaged with an emptied bridge, so the reset is what
    // makes the slot read as closed.
    slot.reset();
    // Closes the path before pausing, so callbacks still arriving put nothing and take silence.
    // The streams are dropped only by the release below, after the line is printed.
    bridge.pause();
    platform::console_out(kind == BridgeKind::Receive ? "Pont audio d'écoute RX désactivé\n"
                                                      : "Pont audio d'émission TX désactivé\n");
    bridge.release();
}

}  // namespace quorvan
