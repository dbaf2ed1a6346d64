#include "audio_device.hpp"

#include <SDL.h>

namespace velmora {

std::vector<std::string> list_audio_devices(bool capture) {
    std::vector<std::string> names;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return names;
    const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
        names.emplace_back(name ? name : "");
    }
    return names;
}

AudioStream::~AudioStream() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
}

void AudioStream::capture_callback(void* self, unsigned char* data, int len) {
    auto* s = static_cast<AudioStream*>(self);
    std::span<const float> samples(reinterpret_cast<const float*>(data), static_cast<std::size_t>(len) / sizeof(float));
    on_voice_capture(*s->capture_, samples, s->channels_);
}

void AudioStream::playback_callback(void* self, unsigned char* data, int len) {
    auto* s = static_cast<AudioStream*>(self);
    std::span<float> samples(reinterpret_cast<float*>(data), static_cast<std::size_t>(len) / sizeof(float));
    on_voice_playback(*s->playback_, samples, s->channels_);
}

namespace {
std::unique_ptr<AudioStream> fail(std::string& error, const char* what) {
    error = std::string("Erreur: ") + what + " (" + SDL_GetError() + ")";
    return nullptr;
}
}  // namespace

std::unique_ptr<AudioStream> AudioStream::open_capture(const std::string& device, CaptureState state,
                                                       std::string& error) {
    std::unique_ptr<AudioStream> s(new AudioStream());
    s->capture_ = std::make_unique<CaptureState>(std::move(state));
    SDL_AudioSpec want{}, have{};
    want.freq = SAMPLE_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = CAPTURE_BUFFER_FRAMES;
    want.callback = &AudioStream::capture_callback;
    want.userdata = s.get();
    s->device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &want, &have, 0);
    if (s->device_ == 0) return fail(error, "entrée audio impossible à ouvrir");
    s->channels_ = have.channels > 0 ? have.channels : 1;
    return s;
}

std::unique_ptr<AudioStream> AudioStream::open_playback(const std::string& device, PlaybackState state,
                                                        std::string& error) {
    std::unique_ptr<AudioStream> s(new AudioStream());
    s->playback_ = std::make_unique<PlaybackState>(std::move(state));
    SDL_AudioSpec want{}, have{};
    want.freq = SAMPLE_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = PLAYBACK_BUFFER_FRAMES;
    want.callback = &AudioStream::playback_callback;
    want.userdata = s.get();
    s->device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
    if (s->device_ == 0) return fail(error, "sortie audio impossible à ouvrir");
    s->channels_ = have.channels > 0 ? have.channels : 1;
    return s;
}

bool AudioStream::start(std::string& error) {
    SDL_PauseAudioDevice(device_, 0);
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        error = std::string("Erreur: flux audio arrêté (") + SDL_GetError() + ")";
        return false;
    }
    return true;
}

}  // namespace velmora
