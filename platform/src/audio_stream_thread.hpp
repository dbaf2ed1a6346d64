#pragma once
// Inside the platform layer: marks the thread of a running stream callback,
// so that only the layer's own stream threads join the real-time class.
namespace platform {
void note_audio_stream_thread();
}  // namespace platform
