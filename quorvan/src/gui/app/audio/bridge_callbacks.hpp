#pragma once
// What runs on the audio layer's stream threads of the two bridges: samples
// into and out of the bridge's path in the stream's own format, and the
// stream error lines. Nothing here touches the App.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/audio_devices.hpp"

namespace quorvan {

class BridgePath;

// Capture: the period's whole frames into the path; never waits.
void on_rx_capture(BridgePath& to, const float* in, std::size_t count);
void on_rx_capture(BridgePath& to, const std::int16_t* in, std::size_t count);
void on_rx_capture(BridgePath& to, const std::uint16_t* in, std::size_t count);
void on_mic_capture(BridgePath& to, const float* in, std::size_t count);
void on_mic_capture(BridgePath& to, const std::int16_t* in, std::size_t count);
void on_mic_capture(BridgePath& to, const std::uint16_t* in, std::size_t count);
// Playback: whole frames from the path, silence when it has none.
void on_monitor_playback(BridgePath& from, float* out, std::size_t count);
void on_monitor_playback(BridgePath& from, std::int16_t* out, std::size_t count);
void on_monitor_playback(BridgePath& from, std::uint16_t* out, std::size_t count);
void on_tx_playback(BridgePath& from, float* out, std::size_t count);
void on_tx_playback(BridgePath& from, std::int16_t* out, std::size_t count);
void on_tx_playback(BridgePath& from, std::uint16_t* out, std::size_t count);

void on_rx_capture_error(std::string_view error);
void on_monitor_playback_error(std::string_view error);
void on_mic_capture_error(std::string_view error);
void on_tx_playback_error(std::string_view error);

// The conversions, one sample at a time. Float to integer clamps first and
// gives 0 for NaN: an out-of-range conversion is undefined behaviour.
float sample_to_float(float s);
float sample_to_float(std::int16_t s);
float sample_to_float(std::uint16_t u);
std::int16_t float_to_i16(float v);
std::uint16_t float_to_u16(float v);

// The real-time class of a stream thread, joined once per thread at its first
// callback and left when the thread ends.
using ProAudioRegistration = platform::ProAudioClass;
std::optional<ProAudioRegistration> enable_pro_audio_scheduling();

}  // namespace quorvan
