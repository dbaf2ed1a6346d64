#include "voip_app.hpp"

#include <algorithm>

namespace velmora {

VoipApp::~VoipApp() {
    stop_streaming(*this);
    // The run's socket and timer go before the runtime they are bound to.
    if (runtime) runtime->stop();
    link.reset();
}

std::unique_ptr<VoipApp> create_voip_app(const std::filesystem::path& config_path,
                                         platform::AudioDevices& devices) {
    auto app = std::make_unique<VoipApp>(devices);
    app->config_path = config_path;
    auto loaded = load_voip_config_keeping_bad(config_path);
    app->config = std::move(loaded.config);
    app->voip_status = std::move(loaded.status);
    app->input_device_names = list_audio_devices(devices, platform::AudioDirection::Input);
    app->output_device_names = list_audio_devices(devices, platform::AudioDirection::Output);
    app->runtime = std::make_unique<Runtime>();
    return app;
}

void start_streaming(VoipApp& app) {
    save_voip_config(app.config, app.config_path);
    app.voip_status.reset();
    const RoleSettings role = app.config.active();
    LinkSettings settings{role.local_port, role.remote_ip, role.remote_port,
                          app.config.active_mode == VoipRole::Client,
                          app.config.allowed_peers.value_or(DEFAULT_ALLOWED_PEERS)};

    const auto input_card = find_audio_card(*app.devices, platform::AudioDirection::Input, role.selected_input);
    const auto output_card =
        input_card ? find_audio_card(*app.devices, platform::AudioDirection::Output, role.selected_output)
                   : std::nullopt;
    if (!input_card || !output_card) {
        app.voip_status = DEVICES_NOT_FOUND;
        return;
    }
    // A run still winding down after a STOP that timed out must release its port first.
    if (app.link && !wait_link_ended(app.link, LINK_STOP_BOUND)) {
        app.voip_status = "Erreur: la liaison précédente ne s'est pas arrêtée.";
        return;
    }
    app.link.reset();

    // Bind before anything reports streaming: a bad or busy port keeps the node stopped.
    std::string error;
    auto socket = open_link_socket(*app.runtime, settings.local_port, error);
    if (!socket) {
        app.voip_status = error;
        return;
    }

    auto playback = std::make_shared<FrameQueue>();
    auto [frames_tx, frames_rx] = platform::make_bounded_channel<VoiceFrame>(VOICE_FRAME_CAPACITY);

    auto input = AudioStream::open_capture(*app.devices, *input_card, CaptureState{std::move(frames_tx), app.capture_level},
                                           error);
    if (!input) {
        app.voip_status = error;
        return;
    }
    auto output = AudioStream::open_playback(*app.devices, *output_card, PlaybackState{Playout{playback}, app.playback_level},
                                             error);
    if (!output) {
        app.voip_status = error;
        return;
    }
    if (!input->start(error) || !output->start(error)) {
        app.voip_status = error;
        return;
    }
    app.input_stream = std::move(input);
    app.output_stream = std::move(output);
    app.streaming->store(true);
    app.link = run_udp_link(*app.runtime, std::move(*socket), settings, LinkFlags{app.streaming, app.peer_heard},
                            std::move(frames_rx), std::move(playback));
}

void stop_streaming(VoipApp& app) {
    app.streaming->store(false);
    request_link_stop(app.link);
    // Dropping the capture stream closes the frame channel, which wakes the send task.
    app.input_stream.reset();
    app.output_stream.reset();
    if (app.link && wait_link_ended(app.link, LINK_STOP_BOUND)) app.link.reset();
    // Cleared only once the tasks are gone, so a late datagram cannot light the indicator.
    app.peer_heard->store(false);
}

}  // namespace velmora
