// A remote station run as its users run it: one quorvan in Server mode beside
// the simulated radio, one in Client mode keying it over TCP, each on an X
// server of its own. However the Client or the Server goes away while the
// radio transmits, the radio is unkeyed; a client that falls silent counts
// as gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hex_bytes.hpp"
#include "loopback.hpp"
#include "program_run.hpp"
#include "sim_radio.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::kBarRowMiddle;
using testsupport::kLinkButtonX;
using testsupport::kPttOff;
using testsupport::poll_until;
using testsupport::run_command;
using Settings = std::vector<std::pair<std::string, std::string>>;

// One copy of the program: its own working directory, settings and X server,
// with the bar only (the other windows off, to spare the machine).
class Copy {
public:
    explicit Copy(const Settings& settings) {
        Settings rows{{"show_vfo_window", "0"}, {"show_mid_window", "0"}, {"show_right_window", "0"}};
        rows.insert(rows.end(), settings.begin(), settings.end());
        testsupport::store_settings(dir_, rows);
    }
    ~Copy() {
        if (pid_ > 0) testsupport::wait_exit(pid_, 0ms);  // kills it if still running
    }

    bool has_display() const { return !x_.name().empty(); }

    // Started and linked: its bar is up and its link button was clicked.
    bool start_and_connect(const std::string& title) {
        pid_ = testsupport::spawn_quorvan(dir_, x_.name());
        if (pid_ <= 0) return false;
        bar_ = testsupport::wait_for_windows(x_.name(), pid_, {title})[0];
        if (bar_.empty()) return false;
        testsupport::click_at(x_.name(), bar_, kLinkButtonX, kBarRowMiddle);
        return true;
    }
    // Space held down over the bar: the transmitter is keyed until it is released.
    void hold_space() {
        const std::string on = "DISPLAY=" + x_.name() + " ";
        run_command(on + "xdotool mousemove --window " + bar_ + " 300 " + std::to_string(kBarRowMiddle));
        std::this_thread::sleep_for(300ms);
        run_command(on + "xdotool keydown space");
    }
    void close_window() { testsupport::send_wm_close(x_.name().c_str(), std::stoul(bar_)); }
    void signal(int sig) { ::kill(pid_, sig); }
    int wait_exit(std::chrono::milliseconds limit) {
        const int status = testsupport::wait_exit(pid_, limit);
        pid_ = -1;
        return status;
    }
    std::string out() const { return dir_.out(); }
    std::string err() const { return dir_.err(); }

private:
    testsupport::ProgramDir dir_;
    testsupport::PrivateX x_;
    pid_t pid_ = -1;
    std::string bar_;
};

class RemoteStationProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(testsupport::quorvan_program())) << testsupport::quorvan_program();
        const auto lang = testsupport::program_language();
        ASSERT_TRUE(lang.config) << lang.error;
        title = testsupport::bar_title(*lang.config);
        // An IC-705, so the server must unkey the radio the settings name.
        server.emplace(Settings{{"connection_mode", "Server"},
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
    std::unique_ptr<Copy> keyed_client() {
        auto client = std::make_unique<Copy>(Settings{{"connection_mode", "Client"},
                                                      {"selected_radio", "IC-705"},
                                                      {"network_client_ip", "127.0.0.1"},
                                                      {"network_server_port", std::to_string(port)},
                                                      {"tx_lock", "0"}});
        radio.clear_frames();
        EXPECT_TRUE(client->start_and_connect(title)) << client->err();
        // Its state push, which ends with the transmitter off, says the radio answered.
        EXPECT_TRUE(testsupport::received(radio, kPttOff, 60s)) << client->out() << client->err();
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
    auto first = keyed_client();
    first->signal(SIGKILL);
    EXPECT_TRUE(unkeyed_within_a_second()) << server->out();
    EXPECT_EQ(first->wait_exit(10s), -2);

    // The server serves the next client, and unkeys it too when it is stopped.
    auto second = keyed_client();
    server->signal(SIGTERM);
    EXPECT_TRUE(unkeyed_within_a_second()) << server->out();
    EXPECT_EQ(server->wait_exit(30s), 0) << server->err();
    EXPECT_NE(server->out().find("🔴 [Pont TCP-Série] Serveur arrêté."), std::string::npos) << server->out();
    second->signal(SIGTERM);
    EXPECT_EQ(second->wait_exit(30s), 0) << second->err();
}

TEST_F(RemoteStationProgram, ServerWindowClosedWhileTransmitting) {
    auto client = keyed_client();
    server->close_window();
    EXPECT_TRUE(unkeyed_within_a_second()) << server->out();
    EXPECT_EQ(server->wait_exit(30s), 0) << server->err();
    client->signal(SIGTERM);
    EXPECT_EQ(client->wait_exit(30s), 0) << client->err();
}

// A client that keys the radio, then falls silent with its socket open (a
// dropped Wi-Fi, a sleeping laptop), is ended as a closed one is; a client
// that reads the radio every second keeps its link.
TEST_F(RemoteStationProgram, SilentClientIsEndedAndOneThatReadsKeepsItsLink) {
    using testsupport::hex;
    const auto key = hex("FE FE A4 E0 1C 00 01 FD");
    const auto read_frequency = hex("FE FE A4 E0 03 FD");
    const auto answer = hex("FE FE E0 A4 03 00 40 07 14 00 FD");

    const int silent = testsupport::connect_loopback(port, 10s);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(testsupport::write_all_fd(silent, key));
    const auto last_byte = std::chrono::steady_clock::now();
    ASSERT_TRUE(poll_until(10s, [&] { return radio.ptt(); }, 5ms)) << server->out();
    EXPECT_TRUE(poll_until(10s - (std::chrono::steady_clock::now() - last_byte),
                           [&] { return radio.count_with_body(kPttOff) > 0 && !radio.ptt(); }, 10ms))
        << server->out() << server->err();
    EXPECT_NE(server->err().find("[Pont TCP-Série] Client muet depuis 5 s, déconnexion : 127.0.0.1:"), std::string::npos)
        << server->err();

    // Read once and answered; the radio's FB to the last client's release may come first.
    const auto answered = [&](int fd) {
        if (!testsupport::write_all_fd(fd, read_frequency)) return false;
        std::vector<std::uint8_t> got;
        return poll_until(10s, [&] {
            const auto more = testsupport::drain_fd_for(fd, 20ms);
            got.insert(got.end(), more.begin(), more.end());
            return std::search(got.begin(), got.end(), answer.begin(), answer.end()) != got.end();
        }, 1ms);
    };
    const int reading = testsupport::connect_loopback(port, 10s);
    ASSERT_GE(reading, 0);
    EXPECT_TRUE(answered(reading)) << server->out();
    ASSERT_TRUE(testsupport::write_all_fd(reading, key));
    ASSERT_TRUE(poll_until(10s, [&] { return radio.ptt(); }, 5ms));
    radio.clear_frames();
    for (int second = 0; second < 15; ++second) {
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(answered(reading)) << "second " << second;
    }
    EXPECT_TRUE(radio.ptt());
    EXPECT_EQ(radio.count_with_body(kPttOff), 0u) << server->out();
    testsupport::close_fd(reading);
    EXPECT_TRUE(unkeyed_within_a_second()) << server->out();
    testsupport::close_fd(silent);
}

}  // namespace
