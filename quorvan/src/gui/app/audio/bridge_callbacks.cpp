/*
 * Hands each period of a sound-card stream to the bridge's path, after asking once per thread for
 * real-time scheduling. The public overloads differ in role and sample type and meet in two
 * templates, one per direction. BridgePath calls the sample conversions defined here while it puts
 * or takes frames, so they run on the same stream threads and must stay cheap.
 */
#include "gui/app/audio/bridge_callbacks.hpp"

#include "gui/app/audio/bridge_path.hpp"

#include <cmath>
#include <string>

#include "platform/console.hpp"

namespace quorvan {

namespace {

// Serves as a template argument: each value gives request_pro_audio_once its own instantiation,
// and with it its own thread-local flag.
enum class Role { RxCapture, MonitorPlayback, MicCapture, TxPlayback };

// One flag per role and format on each thread; the registration is released
// with the thread.
template <Role R, class T>
void request_pro_audio_once() {
    thread_local bool pro_audio_requested = false;
    thread_local std::optional<ProAudioRegistration> registration;
    if (pro_audio_requested) return;
    registration = enable_pro_audio_scheduling();
    // Set even when the registration came back empty, so a refused request is not repeated at
    // every period.
    pro_audio_requested = true;
}

template <Role R, class T>
void capture(BridgePath& to, const T* in, std::size_t count) {
    request_pro_audio_once<R, T>();
    to.put(in, count);
}

template <Role R, class T>
void playback(BridgePath& from, T* out, std::size_t count) {
    request_pro_audio_once<R, T>();
    from.take(out, count);
}

void error_line(const char* what, std::string_view error) {
    platform::console_err(std::string(what) + std::string(error) + "\n");
}

}  // namespace

float sample_to_float(float s) { return s; }
float sample_to_float(std::int16_t s) { return static_cast<float>(s) / 32767.0f; }
// Unsigned samples are centred on 32767: that value gives 0.0, 0 gives -1.0 and 65535 lands just
// above 1.0.
float sample_to_float(std::uint16_t u) { return (static_cast<float>(u) - 32767.0f) / 32767.0f; }

std::int16_t float_to_i16(float v) {
    // NaN has to be caught first: fmax and fmin return their other operand, so the clamp would
    // turn it into -32768, a full-scale sample.
    if (std::isnan(v)) return 0;
    const float x = std::fmin(std::fmax(v * 32767.0f, -32768.0f), 32767.0f);
    // The cast drops the fraction: 0.5 becomes 16383.5 and then 16383, while 2.0 was already
    // clamped to 32767.
    return static_cast<std::int16_t>(x);
}

std::uint16_t float_to_u16(float v) {
    if (std::isnan(v)) return 0;
    // The offset of 1 moves the range up before scaling: -1.0 gives 0, 0.0 gives 32767 and 1.0
    // gives 65534.
    const float x = std::fmin(std::fmax((v + 1.0f) * 32767.0f, 0.0f), 65535.0f);
    return static_cast<std::uint16_t>(x);
}

std::optional<ProAudioRegistration> enable_pro_audio_scheduling() { return platform::join_pro_audio_class(); }

void on_rx_capture(BridgePath& to, const float* in, std::size_t n) { capture<Role::RxCapture>(to, in, n); }
void on_rx_capture(BridgePath& to, const std::int16_t* in, std::size_t n) { capture<Role::RxCapture>(to, in, n); }
void on_rx_capture(BridgePath& to, const std::uint16_t* in, std::size_t n) { capture<Role::RxCapture>(to, in, n); }
void on_mic_capture(BridgePath& to, const float* in, std::size_t n) { capture<Role::MicCapture>(to, in, n); }
void on_mic_capture(BridgePath& to, const std::int16_t* in, std::size_t n) { capture<Role::MicCapture>(to, in, n); }
void on_mic_capture(BridgePath& to, const std::uint16_t* in, std::size_t n) { capture<Role::MicCapture>(to, in, n); }

void on_monitor_playback(BridgePath& from, float* out, std::size_t n) { playback<Role::MonitorPlayback>(from, out, n); }
void on_monitor_playback(BridgePath& from, std::int16_t* out, std::size_t n) { playback<Role::MonitorPlayback>(from, out, n); }
void on_monitor_playback(BridgePath& from, std::uint16_t* out, std::size_t n) { playback<Role::MonitorPlayback>(from, out, n); }
void on_tx_playback(BridgePath& from, float* out, std::size_t n) { playback<Role::TxPlayback>(from, out, n); }
void on_tx_playback(BridgePath& from, std::int16_t* out, std::size_t n) { playback<Role::TxPlayback>(from, out, n); }
void on_tx_playback(BridgePath& from, std::uint16_t* out, std::size_t n) { playback<Role::TxPlayback>(from, out, n); }

void on_rx_capture_error(std::string_view e) { error_line("Erreur flux capture RX : ", e); }
void on_monitor_playback_error(std::string_view e) { error_line("Erreur flux écoute PC : ", e); }
void on_mic_capture_error(std::string_view e) { error_line("Erreur flux capture micro : ", e); }
void on_tx_playback_error(std::string_view e) { error_line("Erreur flux émission TX : ", e); }

}  // namespace quorvan
