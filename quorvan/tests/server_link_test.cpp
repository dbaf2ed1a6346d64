// The server connection mode's link thread on a simulated IC-7300: it runs the
// TCP-serial bridge and nothing else until its stop flag.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include <poll.h>

#include "comm/connection.hpp"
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
    // Left out, the client list stays unset here, so the bridge works with the default that
    // LinkParams gives it, not with an empty string.
    ServerLink(const std::string& endpoint, std::uint16_t tcp_port,
               std::optional<std::string> allowed_clients = std::nullopt)
        : LinkThread([](LinkParams p) { run_server_link(std::move(p)); },
                     [&](LinkParams& p) {
                         p.endpoint = endpoint;
                         p.tcp_port = tcp_port;
                         if (allowed_clients) p.allowed_clients = *allowed_clients;
                     }) {}
};

// Start, a command that must have no effect, then the stop flag: the test tells apart the two ways
// a link could be asked to end and accepts only the flag.
TEST(ServerLink, RunsTheBridgeUntilStopped) {
    sim::SimRadio radio;
    testsupport::ConsoleTap console;
    const std::uint16_t port = testsupport::free_tcp_port();
    ServerLink link(radio.port_path(), port);
    // Waiting for the listening line first means that the Shutdown below reaches a bridge that is
    // up, not a thread still starting.
    ASSERT_TRUE(console.wait_out("🟢 [Pont TCP-Série] Serveur brut démarré et à l'écoute sur 0.0.0.0:" +
                                 std::to_string(port)))
        << console.out();
    link.commands.send(RadioCommand::plain(Tag::Shutdown));
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(link.ended.load()) << "Shutdown is not read in server mode";
    link.stop->store(true);
    // The thread has to finish from the flag alone, so its end is awaited before link.end() is
    // called.
    EXPECT_TRUE(testsupport::poll_until(10s, [&] { return link.ended.load(); }, 5ms));
    link.end();
    console.stop();
    const std::string out = console.out();
    EXPECT_NE(out.find("🖥️ [Intercepteur] Mode SERVEUR actif sur le port réseau " + std::to_string(port) + "\n"),
              std::string::npos)
        << out;
    // An absence proves something only over the whole run, hence the check comes after the thread
    // has ended and the tap has been stopped.
    EXPECT_EQ(out.find("Windows Affinity"), std::string::npos) << "the launcher keeps its affinity";
    RadioEvent ev;
    // Any status other than Value passes, so it doesn't matter how the channel reports that it has
    // nothing to give.
    EXPECT_NE(link.events.try_recv(ev), platform::RecvStatus::Value) << "no event in server mode";
    // Once the thread is over, nothing may still hold the LinkLifetime, or the expiry would not
    // show.
    EXPECT_TRUE(link.lifetime.expired());
}

// As connect runs it: the idle listener sleeps on the connection's stop
// notice, which only request_stop raises, and ends on it.
TEST(ServerLink, OwnedByAConnectionEndsOnItsStopNotice) {
    sim::SimRadio radio;
    testsupport::ConsoleTap console;
    const std::uint16_t port = testsupport::free_tcp_port();
    auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
    auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
    Connection connection;
    LinkParams p;
    p.command_receiver = std::move(cmd_rx);
    p.event_sender = std::move(ev_tx);
    p.endpoint = radio.port_path();
    p.tcp_port = port;
    // The stop flag and the connection pointer must come from the same Connection, so that one
    // request_stop reaches the link.
    p.stop_flag = connection.stop_flag();
    p.lifetime = std::make_shared<LinkLifetime>();
    p.connection = &connection;
    // The lambda is mutable because it moves the parameters out of its own capture. They carry a
    // bare pointer to connection, which therefore has to outlive the running link.
    ASSERT_TRUE(connection.start([p = std::move(p)]() mutable { run_server_link(std::move(p)); }));
    ASSERT_TRUE(console.wait_out("Serveur brut démarré", 10s)) << console.out();
    ASSERT_GE(connection.stop_notice(), 0);
    // With a zero time-out poll only samples the descriptor: it returns 0 while nothing is raised
    // and 1 once the notice is readable.
    pollfd notice{connection.stop_notice(), POLLIN, 0};
    EXPECT_EQ(::poll(&notice, 1, 0), 0) << "raised before the stop";
    // A client is still taken at once.
    const int fd = testsupport::connect_loopback(port, 2s);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(console.wait_out("Client réseau connecté : 127.0.0.1", 5s)) << console.out();
    testsupport::close_fd(fd);
    // The client must be gone before the stop, so that what request_stop wakes is a listener with
    // nobody connected.
    EXPECT_TRUE(console.wait_out("Déconnexion du client réseau", 5s)) << console.out();

    connection.request_stop();
    // The notice has to remain readable after the request, even if the link thread has already
    // woken on it; the same pollfd is sampled again.
    EXPECT_EQ(::poll(&notice, 1, 0), 1);
    EXPECT_TRUE(connection.wait_for_end(kConnectionStopBound));
    console.stop();
    EXPECT_NE(console.out().find("🔴 [Pont TCP-Série] Serveur arrêté.\n"), std::string::npos) << console.out();
}

TEST(ServerLink, HandsTheAllowedClientsToTheBridge) {
    sim::SimRadio radio;
    testsupport::ConsoleTap console;
    const std::uint16_t port = testsupport::free_tcp_port();
    // A /8 range compares the first octet only: the loopback client has 127, the range 10, so it
    // is refused.
    ServerLink link(radio.port_path(), port, std::string("10.0.0.0/8"));
    int fd = -1;
    // Nothing waits for the listening line here, so the connection is retried until the port
    // answers. Connecting succeeds even for a refused client, because the refusal comes after the
    // accept and shows as a close from the bridge's side.
    ASSERT_TRUE(testsupport::poll_until(10s, [&] { return (fd = testsupport::connect_loopback(port, 200ms)) >= 0; }, 5ms));
    EXPECT_TRUE(testsupport::peer_closed_within(fd, 5s)) << "a loopback peer is outside 10.0.0.0/8";
    testsupport::close_fd(fd);
    EXPECT_TRUE(console.wait_out("Client réseau refusé (hors network_allowed_clients) : 127.0.0.1", 5s)) << console.out();
    link.end();
}

}  // namespace
