// The real program under the test X server: two windows on loopback, driven
// with xdotool and looked at through screenshots of their own windows.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "child_process.hpp"
#include "main/voip_config.hpp"
#include "support/sound_server.hpp"

// Last: Xlib's macros would clash with the test framework's names.
#include "wm_close.hpp"

extern char** environ;

using namespace velmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using testsupport::poll_until;
using testsupport::read_whole_file;
using testsupport::run_command;

namespace {

constexpr const char* DUMMY_IN = "System audio capture device";
constexpr const char* DUMMY_OUT = "System audio output device";

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    std::array<unsigned char, 3> at(int x, int y) const {
        const auto* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// The window's pixels, through ImageMagick.
std::optional<Image> capture(unsigned long window) {
    const std::string ppm = run_command("import -window " + std::to_string(window) + " -depth 8 ppm:- 2>/dev/null");
    Image img;
    int maxval = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &img.w, &img.h, &maxval, &consumed) != 3 || maxval != 255)
        return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(consumed) + 1;
    if (ppm.size() < start + static_cast<std::size_t>(img.w) * img.h * 3) return std::nullopt;
    img.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(start), ppm.end());
    return img;
}

struct Dot {
    std::array<unsigned char, 3> colour;
    int top = 0;
};

// The link indicator: the only disc of pure grey, yellow or green in the window.
std::optional<Dot> find_dot(const Image& img) {
    const std::array<std::array<unsigned char, 3>, 3> colours = {{{96, 96, 96}, {255, 215, 0}, {0, 255, 0}}};
    for (const auto& c : colours) {
        int count = 0, top = -1;
        for (int y = 0; y < img.h; ++y)
            for (int x = img.w / 4; x < img.w; ++x)
                if (img.at(x, y) == c) {
                    if (top < 0) top = y;
                    ++count;
                }
        if (count > 150) return Dot{c, top};
    }
    return std::nullopt;
}

bool is(const Dot& d, std::array<unsigned char, 3> c) { return d.colour == c; }
constexpr std::array<unsigned char, 3> GREY = {96, 96, 96}, YELLOW = {255, 215, 0}, GREEN = {0, 255, 0};
constexpr std::array<unsigned char, 3> SERVER_PANEL = {35, 10, 10}, CLIENT_PANEL = {10, 25, 35};

class Node {
public:
    Node(const fs::path& dir, const VoipConfig& config)
        : dir_(dir), panel_(config.active_mode == VoipRole::Server ? SERVER_PANEL : CLIENT_PANEL) {
        fs::create_directories(dir);
        save_voip_config(config, dir / VOIP_CONFIG_FILE);
    }
    ~Node() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // `env` replaces the dummy sound driver: the user's own sound server.
    bool spawn(const std::string& binary, std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"}) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addchdir_np(&files, dir_.c_str());
        posix_spawn_file_actions_addopen(&files, 1, (dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        env.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        env.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = binary;
        char* argv[] = {arg0.data(), nullptr};
        const int rc = ::posix_spawn(&pid_, binary.c_str(), &files, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&files);
        return rc == 0;
    }
    // Its window, found by name and process.
    // Its window, found by name and process: empty once there, else why not.
    std::string find_window() {
        return testsupport::wait_on_child(pid_, 20s, [&] {
            const std::string out = run_command("xdotool search --all --pid " + std::to_string(pid_) +
                                                " --name 'Velmora Standalone' 2>/dev/null");
            window_ = std::strtoul(out.c_str(), nullptr, 10);
            return window_ != 0;
        }, (dir_ / "err.txt").string(), 100ms);
    }
    // Bare X has no window manager: both windows open centred, one over the other.
    void move_to(int x, int y) const {
        run_command("xdotool windowmove " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    // Until its first frame a window shows what lay under it (the other
    // node's window, with its dot elsewhere): only its own panel counts.
    std::optional<Dot> dot() const {
        auto img = capture(window_);
        if (!img || img->at(2, img->h - 3) != panel_) return std::nullopt;
        return find_dot(*img);
    }
    bool wait_dot(std::array<unsigned char, 3> c, std::chrono::milliseconds within = 15s) const {
        return poll_until(within, [&] {
            auto d = dot();
            return d && is(*d, c);
        }, 100ms);
    }
    // START sits left of the dot, 140 x 40 from the top of its row; STOP is smaller at the same corner.
    void click_link_button(bool start) const {
        auto d = dot();
        ASSERT_TRUE(d);
        const int x = start ? 70 : 30, y = d->top + (start ? 20 : 12);
        // Without a window manager nobody raises or focuses the window clicked, and
        // the other node's window may still lie over it until its move is done.
        run_command("xdotool windowraise " + std::to_string(window_) + " windowfocus " + std::to_string(window_) +
            " sleep 0.2 mousemove --window " +
            std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y) +
            " sleep 0.2 mousedown 1 sleep 0.15 mouseup 1 sleep 0.1");
    }
    // What a window manager sends when the user closes the window.
    void close_window() const { testsupport::send_wm_close(nullptr, window_); }
    std::optional<int> wait_exit(std::chrono::milliseconds within) {
        const auto deadline = Clock::now() + within;
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    void signal(int sig) const { ::kill(pid_, sig); }
    unsigned long window() const { return window_; }
    std::string err() const { return read_whole_file(dir_ / "err.txt"); }

private:
    fs::path dir_;
    std::array<unsigned char, 3> panel_;
    pid_t pid_ = -1;
    unsigned long window_ = 0;
};

// The program sits beside the test executables.
std::string program_path() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "velmora").string();
}

// A UDP socket on a free loopback port.
class UdpPeer {
public:
    UdpPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpPeer() { ::close(fd_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;
    std::string port() const { return std::to_string(port_); }
    // True when a datagram arrives within `within`.
    bool receive(std::chrono::milliseconds within) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
        char buf[2048];
        return ::recv(fd_, buf, sizeof buf, 0) >= 0;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

std::string free_port() { return UdpPeer().port(); }

}  // namespace

TEST(VoipGui, StartLightsBothWindowsRestartWorksAndClosingWhileStreamingExitsZero) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const std::string binary = program_path();
    ASSERT_TRUE(fs::exists(binary)) << binary;

    const fs::path root = fs::temp_directory_path() / ("velmora_gui_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto sp = free_port(), cp = free_port();
    VoipConfig sc = default_voip_config();
    sc.active_mode = VoipRole::Server;
    sc.server = {sp, "127.0.0.1", "1", DUMMY_IN, DUMMY_OUT};
    VoipConfig cc = default_voip_config();
    cc.client = {cp, "127.0.0.1", sp, DUMMY_IN, DUMMY_OUT};
    {
        Node radio(root / "radio", sc), op(root / "operator", cc);
        ASSERT_TRUE(radio.spawn(binary));
        ASSERT_TRUE(op.spawn(binary));
        ASSERT_EQ(radio.find_window(), "");
        ASSERT_EQ(op.find_window(), "");
        radio.move_to(0, 0);
        op.move_to(420, 0);
        ASSERT_TRUE(radio.wait_dot(GREY)) << "stopped at start";
        ASSERT_TRUE(op.wait_dot(GREY));

        radio.click_link_button(true);
        ASSERT_TRUE(radio.wait_dot(YELLOW)) << "streaming, nobody heard yet";
        op.click_link_button(true);
        EXPECT_TRUE(op.wait_dot(GREEN));
        EXPECT_TRUE(radio.wait_dot(GREEN));
        // Kept in the build folder for a look by eye.
        run_command("import -window root " + (fs::path(binary).parent_path() / "gui_both_green.png").string());

        // STOP, then START at once: the same port binds again and the link comes back.
        op.click_link_button(false);
        ASSERT_TRUE(op.wait_dot(GREY, 5s)) << op.err();
        op.click_link_button(true);
        EXPECT_TRUE(op.wait_dot(GREEN)) << op.err();

        radio.close_window();
        op.close_window();
        EXPECT_EQ(radio.wait_exit(15s), std::optional<int>(0)) << radio.err();
        EXPECT_EQ(op.wait_exit(15s), std::optional<int>(0)) << op.err();
    }
    if (!HasFailure()) fs::remove_all(root);
}

// A hang-up (the terminal closed, a remote shell dropped) ends a streaming
// node as its window's close does: the run stopped, nothing written, status 0.
TEST(VoipGui, HangUpWhileStreamingEndsAsClosingDoes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const fs::path dir = fs::temp_directory_path() / ("velmora_hangup_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    UdpPeer radio;
    VoipConfig cc = default_voip_config();
    cc.client = {free_port(), "127.0.0.1", radio.port(), DUMMY_IN, DUMMY_OUT};
    {
        Node op(dir, cc);
        ASSERT_TRUE(op.spawn(program_path()));
        ASSERT_EQ(op.find_window(), "");
        ASSERT_TRUE(op.wait_dot(GREY));
        op.click_link_button(true);
        ASSERT_TRUE(op.wait_dot(YELLOW)) << op.err();
        ASSERT_TRUE(radio.receive(10s)) << "streaming reaches the peer";
        const std::string saved = read_whole_file(dir / VOIP_CONFIG_FILE);

        op.signal(SIGHUP);
        EXPECT_EQ(op.wait_exit(15s), std::optional<int>(0)) << op.err();
        EXPECT_EQ(read_whole_file(dir / VOIP_CONFIG_FILE), saved);
    }
    if (!HasFailure()) fs::remove_all(dir);
}

// As a user starts it from a terminal with no display: no driver forced.
TEST(VoipGui, NoDisplayMeansErrorAndStatusOne) {
    const fs::path dir = fs::temp_directory_path() / ("velmora_nodisplay_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string err = (dir / "err.txt").string();
    const pid_t pid = testsupport::spawn_child({program_path()}, "", {dir.string(), "", err});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(testsupport::wait_exit(pid, 5s), 1);
    const std::string text = read_whole_file(err);
    EXPECT_TRUE(text.rfind("Error: ", 0) == 0 || text.find("\nError: ") != std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / VOIP_CONFIG_FILE));
    fs::remove_all(dir);
}

// A sound server suspends a sink nobody listens to; SDL's PulseAudio playback
// thread then waits until it is resumed, and a stream's close waits for that
// thread. Neither STOP nor the window's close may wait with it.
TEST(VoipGui, StopAndCloseEndWithinASecondWhileThePlaybackSinkIsSuspended) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    loopback::SoundServer pulse;
    ASSERT_TRUE(pulse.start({"Spk"}, {"Mic"})) << pulse.log();
    const std::vector<std::string> env = {"PULSE_SERVER=unix:" + pulse.socket(),
                                          "PULSE_CLIENTCONFIG=" + pulse.client_config()};
    const fs::path dir = fs::temp_directory_path() / ("velmora_suspend_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    UdpPeer radio;
    VoipConfig cc = default_voip_config();
    cc.client = {free_port(), "127.0.0.1", radio.port(), "Mic", "Spk"};
    {
        Node op(dir, cc);
        ASSERT_TRUE(op.spawn(program_path(), env));
        ASSERT_EQ(op.find_window(), "");
        ASSERT_TRUE(op.wait_dot(GREY));
        const auto suspended_stop = [&](bool stop_with_button) -> double {
            op.click_link_button(true);
            EXPECT_TRUE(op.wait_dot(YELLOW)) << op.err();
            EXPECT_TRUE(radio.receive(10s)) << "streaming reaches the peer";
            run_command(pulse.pactl("suspend-sink spk 1"));
            std::this_thread::sleep_for(1s);  // the playback thread is held by now
            const auto t0 = Clock::now();
            if (stop_with_button) {
                op.click_link_button(false);
                EXPECT_TRUE(op.wait_dot(GREY, 5s)) << op.err();
            } else {
                op.close_window();
                EXPECT_EQ(op.wait_exit(5s), std::optional<int>(0)) << op.err();
            }
            run_command(pulse.pactl("suspend-sink spk 0"));
            return std::chrono::duration<double>(Clock::now() - t0).count();
        };
        // The click itself takes 0.45 s of pointer moves and waits before its release.
        const double stop_s = suspended_stop(true) - 0.45;
        const double close_s = suspended_stop(false);
        std::printf("suspended sink: STOP took %.2f s, the close %.2f s\n", stop_s, close_s);
        EXPECT_LT(stop_s, 1.0);
        EXPECT_LT(close_s, 1.0);
    }
    if (!HasFailure()) fs::remove_all(dir);
}
