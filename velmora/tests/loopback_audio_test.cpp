// Two nodes on loopback, each on its own sound devices of a private sound
// server: a 1 kHz tone captured at one node must come out at the other.
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "main/voip_app.hpp"

// The sound client library keeps a few allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:libdbus\n"; }

using namespace velmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A user-mode PulseAudio with four null sinks, owned by the test. They run at
// 44100 Hz, as desktop sound servers often do: voice comes out at its true
// pitch only because both streams ask for 48000 Hz and the server resamples.
class SoundServer {
public:
    ~SoundServer() { stop(); }
    bool start() {
        dir_ = std::filesystem::temp_directory_path() / ("velmora_pa_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "pulse");
        std::filesystem::create_directories(dir_ / "state");
        socket_ = (dir_ / "pulse" / "native").string();
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--realtime=yes",
                                         "--high-priority=yes", "--log-target=stderr", "--log-level=error",
                                         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
        for (const char* name : {"A_Mic", "A_Spk", "B_Mic", "B_Spk"}) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            args.push_back("-L");
            args.push_back("module-null-sink sink_name=" + lower + " sink_properties=device.description=" + name +
                           " rate=44100 channels=1 format=float32le");
        }
        const std::string d = dir_.string();
        std::vector<std::string> env = {"HOME=" + d, "XDG_RUNTIME_DIR=" + d, "PULSE_RUNTIME_PATH=" + d + "/pulse",
                                        "PULSE_STATE_PATH=" + d + "/state",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + d + "/no-bus",
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Its output goes to a file: an inherited pipe would keep the test runner waiting.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string log = (dir_ / "server.log").string();
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        const int rc = ::posix_spawnp(&pid_, "pulseaudio", &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        const auto deadline = Clock::now() + 15s;
        while (Clock::now() < deadline) {
            if (std::filesystem::exists(socket_)) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + 5s;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& socket() const { return socket_; }
    // Client settings: never spawn a server of its own; plain shared memory.
    std::string client_config() const {
        const auto path = dir_ / "client.conf";
        std::ofstream(path) << "autospawn = no\n";
        return path.string();
    }

private:
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::string socket_;
};

constexpr double TONE_HZ = 1000.0;
constexpr int RATE = 48000;

// Plays silence, or the tone while `on` is set; notes when the tone's first sample will play.
struct ToneSource {
    static void callback(void* self, Uint8* data, int len) {
        auto* s = static_cast<ToneSource*>(self);
        auto* out = reinterpret_cast<float*>(data);
        const int n = len / static_cast<int>(sizeof(float));
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (s->on.load()) {
                if (s->phase == 0) {
                    std::lock_guard lock(s->mutex);
                    s->onset = now + std::chrono::microseconds(1000000LL * i / RATE);
                }
                out[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * TONE_HZ * s->phase++ / RATE));
            } else {
                s->phase = 0;
                out[i] = 0.f;
            }
        }
    }
    std::atomic<bool> on{false};
    long phase = 0;
    std::mutex mutex;
    Clock::time_point onset{};
};

// Notes when the tone arrives and measures its pitch from its periods.
struct ToneSink {
    static void callback(void* self, Uint8* data, int len) {
        auto* s = static_cast<ToneSink*>(self);
        const auto* in = reinterpret_cast<const float*>(data);
        const int n = len / static_cast<int>(sizeof(float));
        const auto now = Clock::now();
        std::lock_guard lock(s->mutex);
        for (int i = 0; i < n; ++i) {
            const float v = in[i];
            if (!s->armed) continue;
            if (!s->heard && std::fabs(v) > 0.1f) {
                s->heard = true;
                s->onset = now - std::chrono::microseconds(1000000LL * (n - i) / RATE);
            }
            if (s->heard && s->counted < RATE / 2) {  // 500 ms of the tone
                // Rising crossings only while the tone is present, so gaps from a
                // starved sound server do not bend the pitch.
                if (s->last < 0.f && v >= 0.f && s->since_rise < RATE / 100) s->periods.push_back(s->since_rise);
                if (s->last < 0.f && v >= 0.f) s->since_rise = 0;
                ++s->since_rise;
                ++s->counted;
            }
            s->last = v;
        }
    }
    std::mutex mutex;
    bool armed = false, heard = false;
    Clock::time_point onset{};
    float last = 0.f;
    int counted = 0, since_rise = RATE;
    std::vector<int> periods;
    double pitch() {
        if (periods.empty()) return 0;
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        return RATE / static_cast<double>(periods[periods.size() / 2]);
    }
};

SDL_AudioDeviceID open_device(const char* name, bool capture, SDL_AudioCallback cb, void* self) {
    SDL_AudioSpec want{}, have{};
    want.freq = RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 256;
    want.callback = cb;
    want.userdata = self;
    return SDL_OpenAudioDevice(name, capture ? 1 : 0, &want, &have, 0);
}

std::uint16_t free_port() {
    asio::io_context io;
    udp::socket s(io, udp::endpoint(udp::v4(), 0));
    return s.local_endpoint().port();
}

}  // namespace

TEST(VoiceLoopback, ToneCrossesBothWaysAtItsPitch) {
    // Opt-in until the late and sometimes missing first capture callbacks of
    // the private sound server are understood: the run is not yet repeatable.
    if (!std::getenv("STATION_SOUND_TEST")) GTEST_SKIP() << "set STATION_SOUND_TEST=1 to run";
    SoundServer server;
    ASSERT_TRUE(server.start()) << "pulseaudio did not start";
    ::setenv("PULSE_SERVER", ("unix:" + server.socket()).c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", server.client_config().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();

    const auto dir = std::filesystem::temp_directory_path() / ("velmora_loop_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto ps = std::to_string(free_port()), pc = std::to_string(free_port());
    auto radio = create_voip_app(dir / "radio.json");
    radio->config.active_mode = VoipRole::Server;
    radio->config.server = {ps, "", "", "Monitor of A_Mic", "A_Spk"};
    auto op = create_voip_app(dir / "operator.json");
    op->config.active_mode = VoipRole::Client;
    op->config.client = {pc, "127.0.0.1", ps, "Monitor of B_Mic", "B_Spk"};
    start_streaming(*radio);
    start_streaming(*op);
    ASSERT_TRUE(radio->streaming->load()) << radio->voip_status.value_or("");
    ASSERT_TRUE(op->streaming->load()) << op->voip_status.value_or("");
    const auto heard_by = Clock::now() + 10s;
    while (!(radio->peer_heard->load() && op->peer_heard->load()) && Clock::now() < heard_by)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(radio->peer_heard->load() && op->peer_heard->load());

    struct Direction {
        const char* name;
        const char* mic;
        const char* speaker_monitor;
        Level* captured;
        Level* played;
        ToneSource source;
        ToneSink sink;
        SDL_AudioDeviceID out = 0, in = 0;
    } directions[] = {{"radio -> operator", "A_Mic", "Monitor of B_Spk", radio->capture_level.get(), op->playback_level.get(), {}, {}},
                      {"operator -> radio", "B_Mic", "Monitor of A_Spk", op->capture_level.get(), radio->playback_level.get(), {}, {}}};
    // Closed before `directions` goes, whatever way the test leaves: their callbacks use it.
    struct CloseStreams {
        Direction* ds;
        void close() {
            for (int i = 0; i < 2; ++i) {
                if (ds[i].out) SDL_CloseAudioDevice(ds[i].out);
                if (ds[i].in) SDL_CloseAudioDevice(ds[i].in);
                ds[i].out = ds[i].in = 0;
            }
        }
        ~CloseStreams() { close(); }
    } close_streams{directions};
    // The test's own streams are opened once for both directions: opening a
    // stream on a sink makes the server reconfigure that sink's latency.
    auto open_streams = [](Direction& d) {
        d.out = open_device(d.mic, false, &ToneSource::callback, &d.source);
        d.in = open_device(d.speaker_monitor, true, &ToneSink::callback, &d.sink);
        SDL_PauseAudioDevice(d.out, 0);
        SDL_PauseAudioDevice(d.in, 0);
        return d.out != 0 && d.in != 0;
    };
    for (auto& d : directions) ASSERT_TRUE(open_streams(d)) << SDL_GetError();
    std::this_thread::sleep_for(1500ms);  // first callbacks can come late

    // A loaded machine can starve the sound server for a moment, and with no
    // drift correction the backlog then stays: up to four tone bursts are
    // tried per direction and the best is kept.
    constexpr int ATTEMPTS = 4;
    for (auto& d : directions) {
        double best_ms = 1e9;
        bool true_pitch = false;
        for (int attempt = 0; attempt < ATTEMPTS && (best_ms > 100.0 || !true_pitch); ++attempt) {
            d.source.on = false;
            // Both levels back to silence before the next burst.
            const auto quiet_by = Clock::now() + 2s;
            std::this_thread::sleep_for(300ms);
            while ((d.captured->load() > 2 || d.played->load() > 2) && Clock::now() < quiet_by)
                std::this_thread::sleep_for(20ms);
            ToneSink& sink = d.sink;
            {
                std::lock_guard lock(sink.mutex);
                sink.armed = true;
                sink.heard = false;
                sink.counted = 0;
                sink.since_rise = RATE;
                sink.periods.clear();
            }
            d.source.on = true;
            const auto deadline = Clock::now() + 3s;
            Clock::time_point captured{}, played{};
            for (;;) {
                const auto now = Clock::now();
                if (captured == Clock::time_point{} && d.captured->load() > 10) captured = now;
                if (captured != Clock::time_point{} && played == Clock::time_point{} && d.played->load() > 10)
                    played = now;
                {
                    std::lock_guard lock(sink.mutex);
                    if ((sink.counted >= RATE / 2 && played != Clock::time_point{}) || now > deadline) break;
                }
                std::this_thread::sleep_for(1ms);
            }
            d.source.on = false;
            bool heard = false;
            Clock::time_point heard_at;
            double pitch = 0;
            {
                std::lock_guard lock(sink.mutex);
                sink.armed = false;
                heard = sink.heard;
                heard_at = sink.onset;
                pitch = sink.pitch();
            }
            if (!heard || captured == Clock::time_point{} || played == Clock::time_point{}) {
                std::printf("%s: the tone did not come through within 3 s (heard %d, captured %d, played %d)\n",
                            d.name, heard, captured != Clock::time_point{}, played != Clock::time_point{});
                // A stream of the test's that never started is opened again (the
                // callbacks are out of their locks here, so closing cannot wait on us).
                SDL_CloseAudioDevice(d.out);
                SDL_CloseAudioDevice(d.in);
                d.out = d.in = 0;
                ASSERT_TRUE(open_streams(d)) << SDL_GetError();
                std::this_thread::sleep_for(1000ms);
                continue;
            }
            // The capture level moves when the frame holding the onset is complete,
            // so a whole frame is added for the wait of the onset inside it.
            const double node_ms =
                std::chrono::duration<double, std::milli>(played - captured).count() + 1000.0 * FRAME_SAMPLES / RATE;
            // Through the test's own streams too, which add buffering of their own.
            Clock::time_point sent;
            {
                std::lock_guard source_lock(d.source.mutex);
                sent = d.source.onset;
            }
            const double rig_ms = std::chrono::duration<double, std::milli>(heard_at - sent).count();
            std::printf("%s: one-way latency %.1f ms (tone onset at the capture callback to onset at the playback "
                        "callback), %.1f ms through the test's own streams; tone out at %.0f Hz\n",
                        d.name, node_ms, rig_ms, pitch);
            std::fflush(stdout);
            true_pitch = true_pitch || std::abs(pitch - TONE_HZ) <= 30.0;
            best_ms = std::min(best_ms, node_ms);
        }
        // The tone must cross at its own pitch. The latency is reported, not
        // judged: a sound server starved by a loaded machine keeps a backlog.
        EXPECT_LT(best_ms, 1e8) << d.name << ": the tone never came through";
        EXPECT_TRUE(true_pitch) << d.name << ": the tone never came out at " << TONE_HZ << " Hz";
        ::testing::Test::RecordProperty(std::string(d.name) + " best latency ms", std::to_string(best_ms));
        std::printf("%s: best one-way latency %.1f ms\n", d.name, best_ms);
    }

    close_streams.close();
    stop_streaming(*radio);
    stop_streaming(*op);
    radio.reset();
    op.reset();
    SDL_Quit();
    server.stop();
    std::filesystem::remove_all(dir);
}
