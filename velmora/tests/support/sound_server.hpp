#pragma once
// A user-mode PulseAudio owned by the test, with null sinks (and sources) as
// sound cards. The sinks run at 44100 Hz mono, as desktop sound servers often
// do, so voice comes out at its true pitch only if the node converts; the
// sources run at 44100 Hz stereo.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace velmora::loopback {

class SoundServer {
public:
    ~SoundServer() { stop(); }
    bool start(std::initializer_list<const char*> sinks, std::initializer_list<const char*> sources) {
        dir_ = std::filesystem::temp_directory_path() / ("velmora_pa_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "pulse");
        std::filesystem::create_directories(dir_ / "state");
        // The server moves an idle sink to its alternate rate, 48000 Hz, when
        // the first stream to come runs at it, as the test's own do: the
        // cards ran at 48000 Hz, and the nodes, which had read 44100 Hz,
        // converted to it only for the server to convert back. The alternate
        // rate is made the cards' own.
        std::filesystem::create_directories(dir_ / ".config" / "pulse");
        std::ofstream(dir_ / ".config" / "pulse" / "daemon.conf") << "alternate-sample-rate = 44100\n";
        socket_ = (dir_ / "pulse" / "native").string();
        // -n: no default script, so nothing suspends an idle sink or moves a stream.
        // As root (the CI) it runs as a per-user server all the same, after a warning.
        // norewinds: a capture of a sink's monitor is held back by the sink's
        // rewind window, which is 2 s while the sink has no stream; the first
        // capture callbacks then came up to 2 s late, and each rewind cut some
        // captured audio. A real microphone is no monitor and has neither.
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                                         "--realtime=yes", "--high-priority=yes", "--log-target=stderr",
                                         "--log-level=error",
                                         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
        for (const char* name : sinks) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            args.push_back("-L");
            args.push_back("module-null-sink sink_name=" + lower + " sink_properties=device.description=" + name +
                           " rate=44100 channels=1 format=float32le norewinds=1");
        }
        for (const char* name : sources) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            args.push_back("-L");
            args.push_back("module-null-source source_name=" + lower + " description=" + name +
                           " rate=44100 channels=2");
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(socket_)) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& socket() const { return socket_; }
    std::string log() const {
        std::ifstream in(dir_ / "server.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Client settings: never spawn a server of its own.
    std::string client_config() const {
        const auto path = dir_ / "client.conf";
        std::ofstream(path) << "autospawn = no\n";
        return path.string();
    }

    // The command line of pactl on this server.
    std::string pactl(const std::string& args) const { return "pactl --server=unix:" + socket_ + " " + args; }

private:
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::string socket_;
};

}  // namespace velmora::loopback
