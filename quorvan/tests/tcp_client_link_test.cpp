/*
 * Runs the TCP client engine on a thread of its own and judges it by the bytes that reach the far
 * end of the socket, the events it emits and the lines it prints. Client owns the engine's thread
 * and the test's ends of its two channels. RawServer is a bare socket on which a test reads and
 * writes exact frames, while the last two tests go through RemoteStation to a simulated radio. A
 * test starts its server first, then the client, and waits for a sign of a live link before it
 * sends anything.
 */
#include "comm_network/tcp_client_link.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "comm/command_encoding.hpp"
#include "comm/civ_codec.hpp"
#include "comm_network/tcp_serial_bridge.hpp"
#include "console_tap.hpp"
#include "loopback.hpp"
#include "poll_until.hpp"
#include "remote_station.hpp"
#include "platform/pty.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testsupport::close_fd;

// The client engine on its own thread, as `connect` would start it.
struct Client {
    // The engine takes the receiving end of this channel and the sending end of the next one; the
    // test keeps the opposite ends.
    std::pair<platform::Sender<RadioCommand>, platform::Receiver<RadioCommand>> commands =
        platform::make_channel<RadioCommand>();
    std::pair<platform::Sender<RadioEvent>, platform::Receiver<RadioEvent>> events =
        platform::make_channel<RadioEvent>();
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    // Weak, so that the test can see the engine let go of its lifetime object without keeping it
    // alive itself.
    std::weak_ptr<LinkLifetime> watch;
    std::atomic<int> repaints{0};
    std::thread thread;

    // Call once per Client, since it moves channel ends out of the members. The clock is held by
    // reference and must outlive the thread.
    void start(std::string endpoint, std::uint16_t port, platform::Clock& clock = platform::system_clock(),
               std::optional<std::string> proxies = std::nullopt) {
        LinkParams p;
        p.command_receiver = std::move(commands.second);
        p.event_sender = std::move(events.first);
        // A copy, because send() goes on using the same sender.
        p.proxy_command_sender = commands.first;
        p.endpoint = std::move(endpoint);
        p.proxy_ports = std::move(proxies);
        p.stop_flag = stop;
        // Called from the engine's side while the test reads the count, hence the atomic. It
        // captures this, so the Client must stay in place until the thread is joined.
        p.repaint.request = [this] { ++repaints; };
        p.tcp_port = port;
        p.civ_address = 0x94;
        p.lifetime = std::make_shared<LinkLifetime>();
        // The one strong reference travels on inside p, so watch expires once the engine has ended
        // and dropped it.
        watch = p.lifetime;
        // The lambda is mutable so that p can be moved out of it into the engine.
        thread = std::thread([p = std::move(p), &clock]() mutable { run_tcp_client_link(std::move(p), clock); });
    }
    void send(const RadioCommand& c) { commands.first.send(c); }
    void join() {
        // The check lets a test join by itself and the destructor join again without harm.
        if (thread.joinable()) thread.join();
    }
    void stop_and_join() {
        stop->store(true);
        join();
    }
    // Every event so far.
    std::vector<RadioEvent> take_events() {
        std::vector<RadioEvent> all;
        RadioEvent e;
        while (events.second.try_recv(e) == platform::RecvStatus::Value) all.push_back(e);
        return all;
    }
    // Waits for an event that satisfies `pred`; collects everything seen on the way.
    bool wait_event(const std::function<bool(const RadioEvent&)>& pred, std::vector<RadioEvent>& seen,
                    std::chrono::milliseconds deadline = 10s) {
        // The deadline is in real time even when the engine runs on a fake clock.
        const auto end = std::chrono::steady_clock::now() + deadline;
        RadioEvent e;
        while (std::chrono::steady_clock::now() < end) {
            // Short waits, so the deadline is looked at again even if no event comes.
            if (events.second.recv_for(e, 20ms) != platform::RecvStatus::Value) continue;
            // The matching event lands in seen as well, and take_events() will not return it
            // later.
            seen.push_back(e);
            if (pred(e)) return true;
        }
        return false;
    }
    // Joins before the members go: the engine's repaint callback uses them, and destroying a
    // thread that is still joinable would end the whole test program.
    ~Client() { stop_and_join(); }
};

bool is_status(const RadioEvent& e, std::string_view text) {
    return e.tag == RadioEvent::Tag::Status && e.text == text;
}

// A plain loopback listener standing in for the remote bridge.
struct RawServer {
    int listener = -1;
    int conn = -1;
    std::uint16_t port = 0;
    Bytes received;

    RawServer() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 4);
        // The port was left at 0, so bind chose a free one; this reads back which.
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    bool accept_within(std::chrono::milliseconds d) {
        // Waiting with poll first keeps a client that never connects from blocking the test in
        // accept.
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(d.count())) <= 0) return false;
        conn = ::accept(listener, nullptr, nullptr);
        return conn >= 0;
    }
    // Reads until `bytes` appear in what the client sent.
    bool wait_for(const Bytes& bytes, std::chrono::milliseconds deadline = 10s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            // Searches everything received since the last clear, so a frame that came earlier
            // counts at once, and one split over two reads is still found. A test that needs fresh
            // bytes clears received first.
            if (std::search(received.begin(), received.end(), bytes.begin(), bytes.end()) != received.end())
                return true;
            const auto more = testsupport::read_fd_for(conn, 4096, 20ms);
            received.insert(received.end(), more.begin(), more.end());
        }
        return false;
    }
    ~RawServer() {
        close_fd(conn);
        close_fd(listener);
    }
};

TEST(TcpClientLink, ReadsNumericSocketAddressesOnly) {
    // Besides plain forms, these cover the edges: port 0 is accepted but 65536, one past the
    // 16-bit range, is not; IPv6 needs its brackets and a colon after them; spaces and a second
    // port are refused.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"192.168.1.20:50005", true}, {"127.0.0.1:0", true},      {"[::1]:50005", true},
        {"[fe80::1]:1", true},        {"localhost:50005", false}, {" 127.0.0.1:50005", false},
        {"127.0.0.1 :50005", false},  {"127.0.0.1:", false},      {"127.0.0.1:65536", false},
        {"::1:50005", false},         {"[::1]50005", false},      {"1.2.3:80", false},
        {"", false},                  {"127.0.0.1:-1", false},    {"127.0.0.1:50005:1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_socket_address(c.text).has_value(), c.ok) << c.text;
    // Parsing and printing must give back the same text.
    const auto a = parse_socket_address("192.168.1.20:50005");
    ASSERT_TRUE(a);
    EXPECT_EQ(socket_address_text(reinterpret_cast<const sockaddr*>(&a->storage)), "192.168.1.20:50005");
}

TEST(TcpClientLink, PollsFromTheFirstTurnSendsCommandsAndReportsReplies) {
    RawServer server;
    testsupport::ConsoleTap console;
    Client client;
    client.start("127.0.0.1", server.port);
    ASSERT_TRUE(server.accept_within(5s));
    // The radio counts as answering at once: the first frame is a meter read,
    // where a radio in standby would only get the 2 s frequency probe.
    ASSERT_TRUE(server.wait_for({0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x01, 0xFD}));
    // wait_for finds the frame anywhere in the stream, so this checks that it really came first.
    EXPECT_EQ(Bytes(server.received.begin(), server.received.begin() + 7),
              (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x01, 0xFD}));

    client.send(RadioCommand::set_frequency(14'074'000));
    // The frequency travels as ten decimal digits, two to a byte, lowest pair first: 0014074000
    // becomes 00 40 07 14 00.
    EXPECT_TRUE(server.wait_for({0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}));

    // In a reply the addresses change places: to E0, from 94.
    ASSERT_TRUE(testsupport::write_all_fd(server.conn, {0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}));
    std::vector<RadioEvent> seen;
    EXPECT_TRUE(client.wait_event(
        [](const RadioEvent& e) { return e.tag == RadioEvent::Tag::Frequency && e.frequency == 14'074'000; }, seen));

    // Keyed when the link ends: the transmitter is released before the socket closes.
    client.send(RadioCommand::with_switch(RadioCommand::Tag::SetPtt, true));
    EXPECT_TRUE(server.wait_for({0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
    client.send(RadioCommand::plain(RadioCommand::Tag::Shutdown));
    client.join();  // Shutdown alone ends it
    // The engine has already ended, but what it sent before closing can still be read from the
    // socket.
    EXPECT_TRUE(server.wait_for({0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD}));
    EXPECT_TRUE(client.watch.expired());
    const auto rest = client.take_events();
    ASSERT_FALSE(rest.empty());
    EXPECT_TRUE(is_status(rest.back(), kServerLostStatus));
    EXPECT_GE(client.repaints.load(), 2);

    console.stop();
    const std::string addr = "127.0.0.1:" + std::to_string(server.port);
    const auto connecting = console.out().find("⏳ Connexion en cours vers le serveur " + addr + "...\n");
    const auto up = console.out().find("🟢 Liaison TCP brute établie vers : " + addr + "\n");
    const auto down = console.out().find("🔴 Client TCP arrêté.\n");
    ASSERT_NE(connecting, std::string::npos) << console.out();
    ASSERT_NE(up, std::string::npos) << console.out();
    ASSERT_NE(down, std::string::npos) << console.out();
    EXPECT_LT(connecting, up);
    EXPECT_LT(up, down);
    // Counted as active from the start: the first reply is no return from standby.
    EXPECT_EQ(console.out().find("ACTIVE"), std::string::npos);
}

TEST(TcpClientLink, ServerClosingEndsTheLink) {
    RawServer server;
    testsupport::ConsoleTap console;
    Client client;
    client.start("127.0.0.1", server.port);
    ASSERT_TRUE(server.accept_within(5s));
    // The exchange leaves -1 behind, so the destructor does not close the same descriptor number
    // twice.
    close_fd(std::exchange(server.conn, -1));
    client.join();  // ends by itself
    const auto events = client.take_events();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(is_status(events.back(), kServerLostStatus));
    console.stop();
    EXPECT_NE(console.err().find("⚠️ [Client] Connexion interrompue par le serveur.\n"), std::string::npos) << console.err();
    EXPECT_NE(console.out().find("🔴 Client TCP arrêté.\n"), std::string::npos);
}

TEST(TcpClientLink, AnAddressThatIsNotNumericEndsAtOnce) {
    for (const char* endpoint : {"localhost", " 127.0.0.1", "127.0.0.1 ", ""}) {
        testsupport::ConsoleTap console;
        Client client;
        client.start(endpoint, 50005);
        client.join();  // without the stop flag
        const auto events = client.take_events();
        // One event and one repaint: the engine gives up on such an address instead of retrying.
        ASSERT_EQ(events.size(), 1u) << endpoint;
        EXPECT_TRUE(is_status(events[0], kServerLostStatus));
        EXPECT_EQ(client.repaints.load(), 1);
        console.stop();
        // The address is printed as given, so the empty one shows as ":50005...".
        EXPECT_NE(console.out().find("⏳ Connexion en cours vers le serveur " + std::string(endpoint) + ":50005...\n"),
                  std::string::npos);
        EXPECT_NE(console.out().find("🔴 Client TCP arrêté.\n"), std::string::npos) << endpoint;
    }
}

TEST(TcpClientLink, WithoutAServerItRetriesUntilStoppedAndEndsSilently) {
    const std::uint16_t port = testsupport::free_tcp_port();
    testsupport::ConsoleTap console;
    Client client;
    client.start("127.0.0.1", port);
    // Time enough for attempts to fail while the engine is still running.
    std::this_thread::sleep_for(300ms);
    client.stop_and_join();
    EXPECT_TRUE(client.watch.expired());
    // Unlike a lost or unusable server, a stop before any connection reports no lost status and
    // asks for no repaint.
    EXPECT_TRUE(client.take_events().empty());
    EXPECT_EQ(client.repaints.load(), 0);
    console.stop();
    EXPECT_EQ(console.out().find("🔴"), std::string::npos) << console.out();
    EXPECT_EQ(console.out().find("🟢 Liaison"), std::string::npos);
}

TEST(TcpClientLink, SilentRadioTripsTheWatchdogAndPowerOnWakesIt) {
    RawServer server;
    platform::FakeClock clock;  // time passes only as the engine sleeps
    testsupport::ConsoleTap console;
    // Declared after the server and the clock, so it is destroyed first and its thread is joined
    // while both still exist.
    Client client;
    client.start("127.0.0.1", server.port, clock);
    ASSERT_TRUE(server.accept_within(5s));
    std::vector<RadioEvent> seen;
    // The radio's silence is counted on the fake clock, so the watchdog's delay need not pass in
    // real time.
    EXPECT_TRUE(client.wait_event([](const RadioEvent& e) { return is_status(e, kPowerOffStatus); }, seen));
    // In standby only the frequency read goes out as a probe.
    server.received.clear();
    EXPECT_TRUE(server.wait_for({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}));

    client.send(RadioCommand::with_switch(RadioCommand::Tag::SetPower, true));
    // These 150 bytes come on top of the frame's own two, which makes 152 FE in a row before the
    // address.
    Bytes wake(150, 0xFE);
    wake.insert(wake.end(), {0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x01, 0xFD});
    EXPECT_TRUE(server.wait_for(wake));
    server.received.clear();  // from here on only probes until the radio answers
    // A bare FB acknowledgement, with no data in it, is enough to bring the engine out of standby.
    ASSERT_TRUE(testsupport::write_all_fd(server.conn, {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}));
    // The frame is cut after 15 so that a read of any meter matches; standby sends no meter reads,
    // so one shows that normal polling is back.
    EXPECT_TRUE(server.wait_for({0xFE, 0xFE, 0x94, 0xE0, 0x15}));  // polling again
    client.stop_and_join();
    console.stop();
    const auto watchdog = console.out().find(std::string(kClientWatchdogLine));
    ASSERT_NE(watchdog, std::string::npos);
    const auto active = console.out().find("🟢 [Client] Radio distante détectée ACTIVE. Sortie de veille.\n");
    ASSERT_NE(active, std::string::npos);
    // Both lines must be there and in this order: standby first, then the return from it.
    EXPECT_GT(active, watchdog);
    EXPECT_EQ(console.out().find("⚡"), std::string::npos);  // no wake-up line over TCP
}

// The whole remote chain: client engine -> server-mode copy -> the radio.
using testsupport::RemoteStation;

TEST(TcpClientLink, RunsTheRemoteRadioThroughTheServer) {
    testsupport::ConsoleTap console;
    RemoteStation station;
    ASSERT_TRUE(station.ready());
    Client client;
    client.start("127.0.0.1", station.port);

    // Polled from the first turn; the radio's answers come back as events.
    EXPECT_TRUE(testsupport::poll_until(10s, [&] { return station.radio.count_with_body({0x15}) > 0; }, 5ms));
    std::vector<RadioEvent> seen;
    EXPECT_TRUE(client.wait_event([](const RadioEvent& e) { return e.tag == RadioEvent::Tag::Meter; }, seen));

    client.send(RadioCommand::set_frequency(14'074'000));
    client.send(RadioCommand::set_frequency(7'074'000));  // back to back: the later one is what the radio ends on
    EXPECT_TRUE(testsupport::poll_until(10s, [&] { return station.radio.frequency() == 7'074'000; }, 5ms));
    // Only the last set is checked, not how many there were, since the first may or may not reach
    // the radio before the second replaces it.
    const auto sets = station.radio.frames_with_body({0x05});
    ASSERT_FALSE(sets.empty());
    // 0007074000 in pairs from the low end is 00 40 07 07 00.
    EXPECT_EQ(sets.back().bytes, (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x07, 0x00, 0xFD}));

    client.send(RadioCommand::plain(RadioCommand::Tag::SelectVfo));
    client.send(RadioCommand::set_frequency(14'074'000));
    EXPECT_TRUE(testsupport::poll_until(10s,
        [&] {
            for (const auto& f : station.radio.frames_with_body({0x05}))
                if (f.bytes == Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}) return true;
            return false;
        }, 5ms));

    // The server program goes away.
    station.shut_down();
    // No stop flag and no Shutdown command: the closed connection alone must end the engine.
    client.join();
    EXPECT_TRUE(client.watch.expired());
    const auto events = client.take_events();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(is_status(events.back(), kServerLostStatus));
    console.stop();
    EXPECT_NE(console.err().find("⚠️ [Client] Connexion interrompue par le serveur.\n"), std::string::npos);
    EXPECT_NE(console.out().find("🔴 Client TCP arrêté.\n"), std::string::npos);
    EXPECT_NE(console.out().find("🔴 [Pont TCP-Série] Serveur arrêté.\n"), std::string::npos);
}

TEST(TcpClientLink, FrequencyBurstFromAVirtualPortReachesTheRadioThinned) {
    RemoteStation station;
    ASSERT_TRUE(station.ready());
    // The test plays the outside program on the master end, while the engine is given the slave's
    // name as its proxy port.
    platform::PtyPair outside = platform::open_pty_pair();
    Client client;
    client.start("127.0.0.1", station.port, platform::system_clock(), outside.slave_name);
    // A meter read at the radio shows that the whole chain is up before the burst is written.
    ASSERT_TRUE(testsupport::poll_until(10s, [&] { return station.radio.count_with_body({0x15}) > 0; }, 5ms));

    // Outside software sends ten frequency sets at once, as a tuning knob would.
    Bytes burst;
    for (std::uint64_t k = 1; k <= 10; ++k) {
        // Runs from 7,001,000 to 7,010,000 Hz in steps of 1 kHz, so each set can be told apart and
        // the last one is known.
        const auto bcd = frequency_to_bcd(7'000'000 + k * 1'000);
        burst.insert(burst.end(), {0xFE, 0xFE, 0x94, 0xE0, 0x05});
        burst.insert(burst.end(), bcd.begin(), bcd.end());
        burst.push_back(0xFD);
    }
    ASSERT_TRUE(testsupport::write_all_fd(outside.master_fd, burst));
    // An answer is six bytes, FE FE E0 94 FB FD, so ten make 60: each set is acknowledged to the
    // outside program even though the radio gets far fewer.
    EXPECT_EQ(testsupport::read_fd_for(outside.master_fd, 60, 5s).size(), 60u);  // ten FB answers
    EXPECT_TRUE(testsupport::poll_until(10s, [&] { return station.radio.frequency() == 7'010'000; }, 5ms));
    std::this_thread::sleep_for(100ms);  // anything still on its way
    const auto sets = station.radio.frames_with_body({0x05});
    ASSERT_FALSE(sets.empty());
    // Two leaves room for one set that went out before the rest of the burst was taken in,
    // followed by the newest.
    EXPECT_LE(sets.size(), 2u);
    // The set that ends the burst must be the tenth: 0007010000 gives 00 00 01 07 00 after the
    // command byte 05.
    EXPECT_EQ(sets.back().body(), (Bytes{0x05, 0x00, 0x00, 0x01, 0x07, 0x00}));
    client.stop_and_join();
}

}  // namespace
}  // namespace quorvan
