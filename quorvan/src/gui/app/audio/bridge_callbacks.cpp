#include "gui/app/audio/bridge_callbacks.hpp"

#include <cmath>
#include <string>

#include "platform/console.hpp"

namespace quorvan {

namespace {

enum class Role { RxCapture, MonitorPlayback, MicCapture, TxPlayback };

// One flag per role and format on each thread; the registration is released
// with the thread.
template <Role R, class T>
void request_pro_audio_once() {
    thread_local bool pro_audio_requested = false;
    thread_local std::optional<ProAudioRegistration> registration;
    if (pro_audio_requested) return;
    registration = enable_pro_audio_scheduling();
    pro_audio_requested = true;
}

template <Role R, class T>
void capture(const SampleSender& to, const T* in, std::size_t count) {
    request_pro_audio_once<R, T>();
    for (std::size_t i = 0; i < count; ++i)
        if (!to.send(sample_to_float(in[i]))) return;  // receiver gone: the rest is dropped too
}

template <class T>
T from_float(float v) {
    if constexpr (std::is_same_v<T, float>) return v;
    else if constexpr (std::is_same_v<T, std::int16_t>) return float_to_i16(v);
    else return float_to_u16(v);
}

template <class T>
constexpr T silence() {
    if constexpr (std::is_same_v<T, std::uint16_t>) return 32767;  // not SDL's 0x8080
    else return T{};
}

template <Role R, class T>
void playback(const SampleReceiver& from, T* out, std::size_t count) {
    request_pro_audio_once<R, T>();
    for (std::size_t i = 0; i < count; ++i) {
        float v;
        out[i] = from.try_recv(v) ? from_float<T>(v) : silence<T>();
    }
}

void error_line(const char* what, std::string_view error) {
    platform::console_err(std::string(what) + std::string(error) + "\n");
}

}  // namespace

float sample_to_float(float s) { return s; }
float sample_to_float(std::int16_t s) { return static_cast<float>(s) / 32767.0f; }
float sample_to_float(std::uint16_t u) { return (static_cast<float>(u) - 32767.0f) / 32767.0f; }

std::int16_t float_to_i16(float v) {
    if (std::isnan(v)) return 0;
    const float x = std::fmin(std::fmax(v * 32767.0f, -32768.0f), 32767.0f);
    return static_cast<std::int16_t>(x);
}

std::uint16_t float_to_u16(float v) {
    if (std::isnan(v)) return 0;
    const float x = std::fmin(std::fmax((v + 1.0f) * 32767.0f, 0.0f), 65535.0f);
    return static_cast<std::uint16_t>(x);
}

std::optional<ProAudioRegistration> enable_pro_audio_scheduling() { return platform::join_pro_audio_class(); }

void on_rx_capture(const SampleSender& to, const float* in, std::size_t n) { capture<Role::RxCapture>(to, in, n); }
void on_rx_capture(const SampleSender& to, const std::int16_t* in, std::size_t n) { capture<Role::RxCapture>(to, in, n); }
void on_rx_capture(const SampleSender& to, const std::uint16_t* in, std::size_t n) { capture<Role::RxCapture>(to, in, n); }
void on_mic_capture(const SampleSender& to, const float* in, std::size_t n) { capture<Role::MicCapture>(to, in, n); }
void on_mic_capture(const SampleSender& to, const std::int16_t* in, std::size_t n) { capture<Role::MicCapture>(to, in, n); }
void on_mic_capture(const SampleSender& to, const std::uint16_t* in, std::size_t n) { capture<Role::MicCapture>(to, in, n); }

void on_monitor_playback(const SampleReceiver& from, float* out, std::size_t n) { playback<Role::MonitorPlayback>(from, out, n); }
void on_monitor_playback(const SampleReceiver& from, std::int16_t* out, std::size_t n) { playback<Role::MonitorPlayback>(from, out, n); }
void on_monitor_playback(const SampleReceiver& from, std::uint16_t* out, std::size_t n) { playback<Role::MonitorPlayback>(from, out, n); }
void on_tx_playback(const SampleReceiver& from, float* out, std::size_t n) { playback<Role::TxPlayback>(from, out, n); }
void on_tx_playback(const SampleReceiver& from, std::int16_t* out, std::size_t n) { playback<Role::TxPlayback>(from, out, n); }
void on_tx_playback(const SampleReceiver& from, std::uint16_t* out, std::size_t n) { playback<Role::TxPlayback>(from, out, n); }

void on_rx_capture_error(std::string_view e) { error_line("Erreur flux capture RX : ", e); }
void on_monitor_playback_error(std::string_view e) { error_line("Erreur flux écoute PC : ", e); }
void on_mic_capture_error(std::string_view e) { error_line("Erreur flux capture micro : ", e); }
void on_tx_playback_error(std::string_view e) { error_line("Erreur flux émission TX : ", e); }

}  // namespace quorvan
