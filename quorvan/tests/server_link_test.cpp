// The server connection mode's link thread on a simulated IC-7300: it runs the
// TCP-serial bridge and nothing else until its stop flag.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "comm_network/server_link.hpp"
#include "platform/channel.hpp"
#include "console_tap.hpp"
#include "link_thread.hpp"
#include "loopback.hpp"
#include "poll_until.hpp"
#include "sim_radio.hpp"

using namespace quorvan;
using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;

namespace {

// The server mode's link thread, serving `tcp_port`.
struct ServerLink : testsupport::LinkThread {
    ServerLink(const std::string& endpoint, std::uint16_t tcp_port,
               std::optional<std::string> allowed_clients = std::nullopt)
        : LinkThread([](LinkParams p) { run_server_link(std::move(p)); },
                     [&](LinkParams& p) {
                         p.endpoint = endpoint;
                         p.tcp_port = tcp_port;
                         if (allowed_clients) p.allowed_clients = *allowed_clients;
                     }) {}
};

TEST(ServerLink, RunsTheBridgeUntilStopped) {
    sim::SimRadio radio;
    testsupport::ConsoleTap console;
    const std::uint16_t port = testsupport::free_tcp_port();
    ServerLink link(radio.port_path(), port);
    ASSERT_TRUE(console.wait_out("🟢 [Pont TCP-Série] Serveur brut démarré et à l'écoute sur 0.0.0.0:" +
                                 std::to_string(port)))
        << console.out();
    link.commands.send(RadioCommand::plain(Tag::Shutdown));
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(link.ended.load()) << "Shutdown is not read in server mode";
    link.stop->store(true);
    EXPECT_TRUE(testsupport::poll_until(10s, [&] { return link.ended.load(); }, 5ms));
    link.end();
    console.stop();
    const std::string out = console.out();
    EXPECT_NE(out.find("🖥️ [Intercepteur] Mode SERVEUR actif sur le port réseau " + std::to_string(port) + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Windows Affinity"), std::string::npos) << "the launcher keeps its affinity";
    RadioEvent ev;
    EXPECT_NE(link.events.try_recv(ev), platform::RecvStatus::Value) << "no event in server mode";
    EXPECT_TRUE(link.lifetime.expired());
}

TEST(ServerLink, HandsTheAllowedClientsToTheBridge) {
    sim::SimRadio radio;
    testsupport::ConsoleTap console;
    const std::uint16_t port = testsupport::free_tcp_port();
    ServerLink link(radio.port_path(), port, std::string("10.0.0.0/8"));
    int fd = -1;
    ASSERT_TRUE(testsupport::poll_until(10s, [&] { return (fd = testsupport::connect_loopback(port, 200ms)) >= 0; }, 5ms));
    EXPECT_TRUE(testsupport::peer_closed_within(fd, 5s)) << "a loopback peer is outside 10.0.0.0/8";
    testsupport::close_fd(fd);
    EXPECT_TRUE(console.wait_out("Client réseau refusé (hors network_allowed_clients) : 127.0.0.1", 5s)) << console.out();
    link.end();
}

}  // namespace
