// The demo program under a real X server (the test script's Xvfb): a bar and
// two floating windows in each renderer, their titles, colour emoji on
// screen, a click, idle frames and a window-manager close; the signals that
// end a program from outside.
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "wm_close.hpp"
#include <sys/wait.h>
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

namespace {

using namespace std::chrono_literals;
using testsupport::nonempty_lines;
using testsupport::poll_until;
using testsupport::PrivateX;
using testsupport::read_whole_file;
using testsupport::run_command;
using testsupport::spawn_child;
using testsupport::wait_exit;

// Built beside this test.
std::string demo_path() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./x");
    return dir.substr(0, dir.rfind('/')) + "/platform_gui_demo";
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
    std::vector<std::string> argv{demo_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    c.pid = spawn_child(argv, display, {"", c.out_path, c.err_path});
    return c;
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

Image screenshot(const std::string& display, const std::string& png_path) {
    const std::string ppm = png_path + ".ppm";
    run_command("import -display " + display + " -window root '" + png_path + "' && convert '" + png_path + "' '" + ppm + "'");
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


}  // namespace

TEST(GuiHost, WithoutADisplayTheErrorIsReported) {
    Child c = spawn_demo({}, "");
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(wait_exit(c.pid, 60s), 1);
    // Libraries may print lines of their own before ours.
    const std::string err = read_whole_file(c.err_path);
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
        for (const auto& id : nonempty_lines(run_command(on + "xdotool search --pid " + pid + " --name . 2>/dev/null"))) {
            std::string name = run_command(on + "xdotool getwindowname " + id);
            if (!name.empty() && name.back() == '\n') name.pop_back();
            titles.push_back(name);
            if (name == "Démo barre") bar = id;
        }
        return has("Démo barre") && has("🟢 Fenêtre A — Привет") && has("📻 Fenêtre B ✈️ ⏰");
    })) << read_whole_file(c.err_path);
    ASSERT_FALSE(bar.empty());
    const std::string geometry = run_command(on + "xdotool getwindowgeometry " + bar);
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
    run_command(on + "xdotool mousemove 135 175 sleep 0.3 mousedown 1 sleep 0.15 mouseup 1");
    EXPECT_TRUE(poll_until(30s, [&] { return read_whole_file(c.out_path).find("clic 1") != std::string::npos; }))
        << read_whole_file(c.out_path);

    // Window B closes on that click; the bar and window A draw on with their
    // fonts (a renderer that freed the shared font texture left them blank).
    EXPECT_TRUE(poll_until(30s, [&] {
        return run_command(on + "xdotool search --all --pid " + pid + " --name 'tre B' 2>/dev/null").empty();
    }));
    run_command(on + "xdotool mousemove 700 700");  // away from the button, so it is drawn at rest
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
    EXPECT_EQ(wait_exit(c.pid, 60s), 0) << read_whole_file(c.err_path);
    const std::string out = read_whole_file(c.out_path);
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

namespace {

// The demo's bar id once its windows are up (empty when they did not come).
std::string wait_for_bar(const std::string& display, pid_t pid) {
    const std::string on = "DISPLAY=" + display + " ";
    std::string bar;
    poll_until(90s, [&] {
        const auto ids = nonempty_lines(
            run_command(on + "xdotool search --pid " + std::to_string(pid) + " --name '^Démo barre$' 2>/dev/null"));
        if (!ids.empty()) bar = ids[0];
        return !bar.empty();
    });
    return bar;
}

bool ended_by_close(const Child& c) { return read_whole_file(c.out_path).find("frames:") != std::string::npos; }

}  // namespace

// Ctrl-C, SIGTERM and a hang-up (the terminal closed) end an idle program as
// its close does: the application is dropped, the exit status is 0.
TEST_F(GuiHostOnDisplay, EndingSignalsCloseTheMainWindow) {
    PrivateX x;
    ASSERT_FALSE(x.name().empty()) << "no private X server";
    for (const int sig : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Child c = spawn_demo({}, x.name());
        ASSERT_GT(c.pid, 0);
        ASSERT_FALSE(wait_for_bar(x.name(), c.pid).empty()) << read_whole_file(c.err_path);
        std::this_thread::sleep_for(1s);  // nothing asks for frames: the host waits for events
        ASSERT_EQ(kill(c.pid, sig), 0);
        EXPECT_EQ(wait_exit(c.pid, 30s), 0) << read_whole_file(c.err_path);
        EXPECT_TRUE(ended_by_close(c)) << read_whole_file(c.out_path);
        std::remove(c.out_path.c_str());
        std::remove(c.err_path.c_str());
    }
}

// Started with hang-ups ignored (nohup), it outlives its terminal.
TEST_F(GuiHostOnDisplay, AnIgnoredHangUpStaysIgnored) {
    PrivateX x;
    ASSERT_FALSE(x.name().empty()) << "no private X server";
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    Child c = spawn_demo({}, x.name());
    sigaction(SIGHUP, &previous, nullptr);
    ASSERT_GT(c.pid, 0);
    const std::string bar = wait_for_bar(x.name(), c.pid);
    ASSERT_FALSE(bar.empty()) << read_whole_file(c.err_path);
    ASSERT_EQ(kill(c.pid, SIGHUP), 0);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << "ended by an ignored hang-up";
    send_close(x.name(), std::stoul(bar));
    EXPECT_EQ(wait_exit(c.pid, 30s), 0) << read_whole_file(c.err_path);
    std::remove(c.out_path.c_str());
    std::remove(c.err_path.c_str());
}

// Fast typing that reaches the program as one pass of events: the toolkit
// takes a key and its text a frame at a time, so what it has not taken yet
// after a frame makes the window draw again, the last character too, whose
// key is still held. Left to the text cursor's blink, each character would
// wait half a second: the whole path would take 26 s.
TEST_F(GuiHostOnDisplay, TypedBurstLandsWhole) {
    const std::string typed = "/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0";
    PrivateX x;
    ASSERT_FALSE(x.name().empty()) << "no private X server";
    Child c = spawn_demo({"--type-burst", typed}, x.name());
    ASSERT_GT(c.pid, 0);
    const std::string bar = wait_for_bar(x.name(), c.pid);
    ASSERT_FALSE(bar.empty()) << read_whole_file(c.err_path);
    ASSERT_TRUE(poll_until(30s, [&] { return read_whole_file(c.out_path).find("rafale\n") != std::string::npos; }))
        << read_whole_file(c.out_path) << read_whole_file(c.err_path);
    const std::string whole = "saisi : " + typed + "\n";
    EXPECT_TRUE(poll_until(10s, [&] { return read_whole_file(c.out_path).find(whole) != std::string::npos; }))
        << read_whole_file(c.out_path);
    send_close(x.name(), std::stoul(bar));
    EXPECT_EQ(wait_exit(c.pid, 30s), 0) << read_whole_file(c.err_path);
    std::remove(c.out_path.c_str());
    std::remove(c.err_path.c_str());
}
