// The demo program under a real X server (the test script's Xvfb): a bar and
// two floating windows in each renderer, their titles, colour emoji on
// screen, a click, idle frames and a window-manager close.
#include <gtest/gtest.h>

#include "wm_close.hpp"
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Built beside this test.
std::string demo_path() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./x");
    return dir.substr(0, dir.rfind('/')) + "/platform_gui_demo";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Output of a fixed command line of this test (xdotool, import).
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

struct Child {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
};

Child spawn_demo(const std::vector<std::string>& args, const std::string& display) {
    Child c;
    const std::string base = "/tmp/gui_host_test_" + std::to_string(getpid()) + "_" + std::to_string(std::rand());
    c.out_path = base + ".out";
    c.err_path = base + ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_s{demo_path()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env_s.push_back(kv);
    }
    if (!display.empty()) env_s.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        std::fprintf(stderr, "spawn %s: %s\n", argv[0], std::strerror(rc));
        c.pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// Exit status, or -1 when it did not end in time (it is then killed).
int wait_exit(Child& c, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(50ms);
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return -1;
}

template <class F>
bool poll_until(std::chrono::seconds limit, F done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

Image screenshot(const std::string& display, const std::string& png_path) {
    const std::string ppm = png_path + ".ppm";
    run("import -display " + display + " -window root '" + png_path + "' && convert '" + png_path + "' '" + ppm + "'");
    Image img;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return {};
    img.rgb.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
    std::remove(ppm.c_str());
    return img;
}

// Saturated green and red pixels in a rectangle: only the emoji draw them.
std::pair<int, int> emoji_pixels(const Image& img, int x0, int y0, int x1, int y1) {
    int green = 0, red = 0;
    for (int y = y0; y < y1 && y < img.height; ++y)
        for (int x = x0; x < x1 && x < img.width; ++x) {
            const unsigned char* p = img.at(x, y);
            if (p[1] > 140 && p[1] > p[0] + 40 && p[1] > p[2] + 60) ++green;
            if (p[0] > 180 && p[1] < 90 && p[2] < 90) ++red;
        }
    return {green, red};
}

// What a window manager sends when the user clicks the close button.
void send_close(const std::string& display, unsigned long window) {
    testsupport::send_wm_close(display.c_str(), window);
}

// A private X server, so that windows of tests running beside this one do
// not cover ours.
class PrivateX {
public:
    PrivateX() {
        // The server picks a free display itself and writes its number once ready.
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> argv_s{"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
            if (::poll(&pfd, 1, 200) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty()) {
            stop();
            return;
        }
        name_ = ":" + number;
    }
    ~PrivateX() { stop(); }
    const std::string& name() const { return name_; }

private:
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace

TEST(GuiHost, WithoutADisplayTheErrorIsReported) {
    Child c = spawn_demo({}, "");
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(wait_exit(c, 60s), 1);
    // Libraries may print lines of their own before ours.
    const std::string err = read_file(c.err_path);
    EXPECT_TRUE(err.rfind("Error: ", 0) == 0 || err.find("\nError: ") != std::string::npos) << err;
    std::remove(c.out_path.c_str());
    std::remove(c.err_path.c_str());
}

class GuiHostOnDisplay : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    }
};

TEST_P(GuiHostOnDisplay, BarAndFloatingWindowsShowTheirTextsAndClose) {
    const std::string renderer = GetParam();
    std::vector<std::string> args{"--quit-after-ms", "120000"};
    if (!renderer.empty()) args.push_back(renderer);
    PrivateX x;
    ASSERT_FALSE(x.name().empty()) << "no private X server";
    const std::string on = "DISPLAY=" + x.name() + " ";
    Child c = spawn_demo(args, x.name());
    ASSERT_GT(c.pid, 0);
    const std::string pid = std::to_string(c.pid);

    // Windows of this process only: other tests may show windows of their own.
    std::vector<std::string> titles;
    std::string bar;
    auto has = [&](const char* title) { return std::find(titles.begin(), titles.end(), title) != titles.end(); };
    EXPECT_TRUE(poll_until(90s, [&] {
        titles.clear();
        for (const auto& id : lines(run(on + "xdotool search --pid " + pid + " --name . 2>/dev/null"))) {
            std::string name = run(on + "xdotool getwindowname " + id);
            if (!name.empty() && name.back() == '\n') name.pop_back();
            titles.push_back(name);
            if (name == "Démo barre") bar = id;
        }
        return has("Démo barre") && has("🟢 Fenêtre A — Привет") && has("📻 Fenêtre B ✈️ ⏰");
    })) << read_file(c.err_path);
    ASSERT_FALSE(bar.empty());
    const std::string geometry = run(on + "xdotool getwindowgeometry " + bar);
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 900x45"), std::string::npos) << geometry;

    // Colour emoji on the bar and in window A (at 100, 100).
    const std::string png = "/tmp/gui_host_" + (renderer.empty() ? std::string("opengl") : std::string("gpu")) + ".png";
    std::pair<int, int> in_a, in_bar;
    EXPECT_TRUE(poll_until(60s, [&] {
        Image img = screenshot(x.name(), png);
        if (img.width < 1000) return false;
        in_a = emoji_pixels(img, 100, 100, 520, 130);
        in_bar = emoji_pixels(img, 0, 0, 900, 45);
        return in_a.first > 20 && in_a.second > 20 && in_bar.first > 20;
    })) << "green/red pixels in window A: " << in_a.first << "/" << in_a.second << ", on the bar: " << in_bar.first;

    // A click on window A's button reaches it (it prints a line).
    run(on + "xdotool mousemove 135 175 sleep 0.3 mousedown 1 sleep 0.15 mouseup 1");
    EXPECT_TRUE(poll_until(30s, [&] { return read_file(c.out_path).find("clic 1") != std::string::npos; }))
        << read_file(c.out_path);

    // Window B closes on that click; the bar and window A draw on with their
    // fonts (a renderer that freed the shared font texture left them blank).
    EXPECT_TRUE(poll_until(30s, [&] {
        return run(on + "xdotool search --all --pid " + pid + " --name 'tre B' 2>/dev/null").empty();
    }));
    run(on + "xdotool mousemove 700 700");  // away from the button, so it is drawn at rest
    std::this_thread::sleep_for(1s);
    {
        Image img = screenshot(x.name(), png + ".after.png");
        const auto a_after = emoji_pixels(img, 100, 100, 520, 130);
        const auto bar_after = emoji_pixels(img, 0, 0, 900, 45);
        EXPECT_GT(a_after.first, 20);
        EXPECT_GT(a_after.second, 20);
        EXPECT_GT(bar_after.first, 20);
    }

    // Idle: nothing asks for frames, so almost none are drawn.
    std::this_thread::sleep_for(2s);
    send_close(x.name(), std::stoul(bar));
    EXPECT_EQ(wait_exit(c, 60s), 0) << read_file(c.err_path);
    const std::string out = read_file(c.out_path);
    int root = -1, a = -1, b = -1;
    const auto at = out.find("frames:");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "frames: root=%d a=%d b=%d", &root, &a, &b), 3);
    EXPECT_LT(root, 60) << out;
    EXPECT_LT(b, 30) << out;  // window B had no input at all
    std::remove(c.out_path.c_str());
    std::remove(c.err_path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Renderers, GuiHostOnDisplay, testing::Values("", "--gpu"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).empty() ? std::string("OpenGl") : std::string("GpuApi");
                         });
