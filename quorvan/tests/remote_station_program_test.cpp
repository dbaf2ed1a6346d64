// A remote station run as its users run it: one quorvan in Server mode beside
// the simulated radio, one in Client mode keying it over TCP, each on an X
// server of its own. However the Client or the Server goes away while the
// radio transmits, the radio is unkeyed.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"
#include "gui/app/language.hpp"
#include "gui/app/version.hpp"
#include "loopback.hpp"
#include "sim_radio.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::nonempty_lines;
using testsupport::poll_until;
using testsupport::read_whole_file;
using testsupport::run_command;
using Settings = std::vector<std::pair<std::string, std::string>>;

const std::vector<std::uint8_t> kPttOn{0x1C, 0x00, 0x01};
const std::vector<std::uint8_t> kPttOff{0x1C, 0x00, 0x00};

// Where the link button is in the main bar: a 900 x 45 window, one 22-point
// row inside an 8-point margin, the button last on the row.
constexpr int kBarRowMiddle = 8 + 11;
constexpr int kLinkButtonX = 900 - 8 - 10;

fs::path test_dir() {
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : self.parent_path();
}

std::string bar_title() {
    const char* source = std::getenv("STATION_SOURCE_DIR");
    const auto lang = quorvan::load_language_file(fs::path(source && *source ? source : ".") / "quorvan/languages.json");
    if (!lang.config) return {};
    quorvan::set_app_version();
    return quorvan::tr(*lang.config, std::string("window_title")) + " - v" + quorvan::version_text();
}

// One copy of the program: its own working directory, settings and X server,
// with the bar only (the other windows off, to spare the machine).
class Copy {
public:
    Copy(const std::string& name, const Settings& settings) {
        dir_ = fs::temp_directory_path() / ("quorvan_" + name + "_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(std::rand()));
        fs::create_directories(dir_);
        const auto previous = fs::current_path();
        fs::current_path(dir_);
        quorvan::init_database();
        Settings rows{{"show_vfo_window", "0"}, {"show_mid_window", "0"}, {"show_right_window", "0"}};
        rows.insert(rows.end(), settings.begin(), settings.end());
        const auto error = quorvan::write_settings_rows(rows);
        fs::current_path(previous);
        EXPECT_FALSE(error) << *error;
    }
    ~Copy() {
        if (pid_ > 0) testsupport::wait_exit(pid_, 0ms);  // kills it if still running
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool has_display() const { return !x_.name().empty(); }

    // Started and linked: its bar is up and its link button was clicked.
    bool start_and_connect(const std::string& title) {
        on_ = "DISPLAY=" + x_.name() + " ";
        pid_ = testsupport::spawn_child({(test_dir() / "quorvan").string()}, x_.name(),
                                        {dir_.string(), (dir_ / "stdout.txt").string(), (dir_ / "stderr.txt").string()});
        if (pid_ <= 0) return false;
        poll_until(90s, [&] {
            for (const auto& id :
                 nonempty_lines(run_command(on_ + "xdotool search --pid " + std::to_string(pid_) + " --name . 2>/dev/null")))
                if (nonempty_lines(run_command(on_ + "xdotool getwindowname " + id)) == std::vector{title}) bar_ = id;
            return !bar_.empty();
        });
        if (bar_.empty()) return false;
        pointer_to(kLinkButtonX, kBarRowMiddle);
        run_command(on_ + "xdotool mousedown 1");
        std::this_thread::sleep_for(150ms);
        run_command(on_ + "xdotool mouseup 1");
        return true;
    }
    // Space held down over the bar: the transmitter is keyed until it is released.
    void hold_space() {
        pointer_to(300, kBarRowMiddle);
        run_command(on_ + "xdotool keydown space");
    }
    void close_window() { testsupport::send_wm_close(x_.name().c_str(), std::stoul(bar_)); }
    void signal(int sig) { ::kill(pid_, sig); }
    int wait_exit(std::chrono::milliseconds limit) {
        const int status = testsupport::wait_exit(pid_, limit);
        pid_ = -1;
        return status;
    }
    std::string out() const { return read_whole_file((dir_ / "stdout.txt").string()); }
    std::string err() const { return read_whole_file((dir_ / "stderr.txt").string()); }

private:
    void pointer_to(int x, int y) {
        run_command(on_ + "xdotool mousemove --window " + bar_ + " " + std::to_string(x) + " " +
                    std::to_string(y));
        std::this_thread::sleep_for(300ms);
    }
    fs::path dir_;
    testsupport::PrivateX x_;
    std::string on_;
    pid_t pid_ = -1;
    std::string bar_;
};

class RemoteStationProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test_dir() / "quorvan"));
        title = bar_title();
        ASSERT_FALSE(title.empty());
        // An IC-705, so the server must unkey the radio the settings name.
        server.emplace("server", Settings{{"connection_mode", "Server"},
                                          {"selected_radio", "IC-705"},
                                          {"port_name", radio.port_path()},
                                          {"baud_rate", "115200"},
                                          {"network_server_port", std::to_string(port)}});
        if (!server->has_display()) GTEST_SKIP() << "no private X server";
        ASSERT_TRUE(server->start_and_connect(title)) << server->err();
        ASSERT_TRUE(poll_until(30s, [&] { return server->out().find("Serveur brut démarré") != std::string::npos; }))
            << server->out() << server->err();
    }

    // A client copy that has keyed the radio through the server.
    std::unique_ptr<Copy> keyed_client(const std::string& name) {
        auto client = std::make_unique<Copy>(name, Settings{{"connection_mode", "Client"},
                                                            {"selected_radio", "IC-705"},
                                                            {"network_client_ip", "127.0.0.1"},
                                                            {"network_server_port", std::to_string(port)},
                                                            {"tx_lock", "0"}});
        radio.clear_frames();
        EXPECT_TRUE(client->start_and_connect(title)) << client->err();
        // Its state push, which ends with the transmitter off, says the radio answered.
        EXPECT_TRUE(poll_until(60s, [&] { return radio.count_with_body(kPttOff) > 0; }))
            << client->out() << client->err();
        std::this_thread::sleep_for(500ms);  // the rest of the burst
        radio.clear_frames();
        client->hold_space();
        EXPECT_TRUE(poll_until(30s, [&] { return radio.ptt(); })) << client->out() << client->err();
        radio.clear_frames();
        return client;
    }

    // The radio heard the unkey and no longer transmits, within a second.
    bool unkeyed_within_a_second() {
        return poll_until(1s, [&] { return radio.count_with_body(kPttOff) > 0 && !radio.ptt(); }, 10ms);
    }

    quorvan::sim::SimRadio radio{{.address = 0xA4}};
    std::uint16_t port = testsupport::free_tcp_port();
    std::string title;
    std::optional<Copy> server;
};

TEST_F(RemoteStationProgram, ClientKilledWhileTransmittingThenServerStoppedWhileTransmitting) {
    auto first = keyed_client("client1");
    first->signal(SIGKILL);
    EXPECT_TRUE(unkeyed_within_a_second()) << server->out();
    EXPECT_EQ(first->wait_exit(10s), -2);

    // The server serves the next client, and unkeys it too when it is stopped.
    auto second = keyed_client("client2");
    server->signal(SIGTERM);
    EXPECT_TRUE(unkeyed_within_a_second()) << server->out();
    EXPECT_EQ(server->wait_exit(30s), 0) << server->err();
    EXPECT_NE(server->out().find("🔴 [Pont TCP-Série] Serveur arrêté."), std::string::npos) << server->out();
    second->signal(SIGTERM);
    EXPECT_EQ(second->wait_exit(30s), 0) << second->err();
}

TEST_F(RemoteStationProgram, ServerWindowClosedWhileTransmitting) {
    auto client = keyed_client("client");
    server->close_window();
    EXPECT_TRUE(unkeyed_within_a_second()) << server->out();
    EXPECT_EQ(server->wait_exit(30s), 0) << server->err();
    client->signal(SIGTERM);
    EXPECT_EQ(client->wait_exit(30s), 0) << client->err();
}

}  // namespace
