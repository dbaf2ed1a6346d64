#pragma once
// What runs on the audio layer's stream threads of the two bridges: samples
// into and out of the SampleChannel in the stream's own format, and the
// stream error lines. Nothing here touches the App.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/app/audio/sample_channel.hpp"
#include "platform/audio_devices.hpp"

namespace quorvan {

// Capture: each sample to float and into the channel, waiting while it is full.
void on_rx_capture(const SampleSender& to, const float* in, std::size_t count);
void on_rx_capture(const SampleSender& to, const std::int16_t* in, std::size_t count);
void on_rx_capture(const SampleSender& to, const std::uint16_t* in, std::size_t count);
void on_mic_capture(const SampleSender& to, const float* in, std::size_t count);
void on_mic_capture(const SampleSender& to, const std::int16_t* in, std::size_t count);
void on_mic_capture(const SampleSender& to, const std::uint16_t* in, std::size_t count);
// Playback: each slot from the channel without waiting, silence when empty.
void on_monitor_playback(const SampleReceiver& from, float* out, std::size_t count);
void on_monitor_playback(const SampleReceiver& from, std::int16_t* out, std::size_t count);
void on_monitor_playback(const SampleReceiver& from, std::uint16_t* out, std::size_t count);
void on_tx_playback(const SampleReceiver& from, float* out, std::size_t count);
void on_tx_playback(const SampleReceiver& from, std::int16_t* out, std::size_t count);
void on_tx_playback(const SampleReceiver& from, std::uint16_t* out, std::size_t count);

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
