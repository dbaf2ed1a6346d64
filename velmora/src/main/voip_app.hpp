#pragma once
// The node's application state and its streaming control.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_device.hpp"
#include "udp_link.hpp"
#include "voip_config.hpp"

namespace velmora {

inline constexpr const char* DEVICES_NOT_FOUND = "Erreur: Périphériques audio introuvables.";
// How long STOP waits for the run's tasks before giving up on them.
inline constexpr auto LINK_STOP_BOUND = std::chrono::milliseconds(2000);

struct VoipApp {
    explicit VoipApp(platform::AudioDevices& d) : devices(&d) {}
    VoipApp(const VoipApp&) = delete;
    VoipApp& operator=(const VoipApp&) = delete;
    ~VoipApp();

    platform::AudioDevices* devices;
    std::unique_ptr<Runtime> runtime;
    std::unique_ptr<AudioStream> input_stream;
    std::unique_ptr<AudioStream> output_stream;
    std::shared_ptr<LinkRun> link;  // the streaming run's network side
    VoipConfig config;
    std::filesystem::path config_path = VOIP_CONFIG_FILE;
    std::vector<std::string> input_device_names;
    std::vector<std::string> output_device_names;
    std::optional<std::string> voip_status;
    std::shared_ptr<std::atomic<bool>> streaming = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> peer_heard = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Level> capture_level = std::make_shared<Level>(0);
    std::shared_ptr<Level> playback_level = std::make_shared<Level>(0);
};

// Reads the configuration and the device lists (empty when the audio layer is down).
std::unique_ptr<VoipApp> create_voip_app(const std::filesystem::path& config_path = VOIP_CONFIG_FILE,
                                         platform::AudioDevices& devices = platform::sdl_audio_devices());

void start_streaming(VoipApp& app);
void stop_streaming(VoipApp& app);

}  // namespace velmora
