/*
 * Drives the TCP-to-serial bridge from both ends: a loopback socket plays the network client, and
 * a pty master or a simulated radio plays the serial side. The Bridge fixture starts the server on
 * a thread, captures its console, and makes the text available in `out` and `err` once finish()
 * has joined that thread. The cases cover plain relaying, start failure and restart, the allow
 * list, serial ports that vanish and return, and the ways a client connection can end. Several of
 * them key the radio through the client and then look for the unkey frame that the bridge itself
 * must send. Fields such as `port`, `address` and `clock` take effect only if set before start().
 */
#include "comm_network/tcp_serial_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "comm_network/socket.hpp"
#include "console_tap.hpp"
#include "held_clock.hpp"
#include "hex_bytes.hpp"
#include "loopback.hpp"
#include "poll_until.hpp"
#include "sim_radio.hpp"
#include "platform/pty.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using testsupport::close_fd;
using testsupport::hex;

// The bridge on its own thread, with the radio's port stood in by a pty whose
// master the test holds. Console lines are captured for the whole run.
struct Bridge {
    platform::PtyPair radio = platform::open_pty_pair();
    std::uint16_t port = testsupport::free_tcp_port();
    std::uint8_t address = 0x94;
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    // Handed over to the bridge thread in start(), after which only `watch` refers to it here.
    // Once the thread has ended, an expired `watch` shows that the bridge kept no copy of the
    // token.
    LinkToken token = std::make_shared<LinkLifetime>();
    // Must stay below `token`: members are initialised in declaration order, and this one copies
    // from it.
    std::weak_ptr<LinkLifetime> watch = token;
    std::thread thread;
    std::string out, err;
    std::unique_ptr<testsupport::ConsoleTap> console;
    // Not owned. A test that puts its own clock here must declare that clock before the Bridge, so
    // that it is destroyed after the thread has been joined.
    platform::Clock* clock = &platform::system_clock();

    // An empty endpoint stands for the pty's slave. A test passes a path of its own to serve a
    // symlink or a simulated radio instead.
    void start(std::string endpoint = {}, std::string allowed = std::string(kDefaultAllowedClients)) {
        if (endpoint.empty()) endpoint = radio.slave_name;
        // The tap is in place before the thread exists, so even the first line the server prints
        // is captured.
        console = std::make_unique<testsupport::ConsoleTap>();
        // std::thread copies its arguments, so the clock travels in std::ref: the bridge then sees
        // the very object that the test advances.
        thread = std::thread(run_tcp_serial_bridge, endpoint, stop, 115200u, port, address, std::move(token), allowed,
                             std::ref(*clock), -1);
    }
    // Joins before stopping the tap, so the server's closing lines are in `out` and `err`. A
    // thread that was already joined is skipped, which lets a test call this after its own join or
    // a second time. It needs an earlier start(), because `console` is null until then.
    void finish() {
        stop->store(true);
        if (thread.joinable()) thread.join();
        console->stop();
        out = console->out();
        err = console->err();
    }
    // A failed ASSERT returns from the test early. Without this join the std::thread member would
    // be destroyed while joinable, and that ends the whole test program.
    ~Bridge() {
        if (thread.joinable()) finish();
    }
};

// The same seed gives the same bytes in each run, so a failure can be repeated. Each draw keeps
// only its low 8 bits, which spreads the values over the full 0 to 255 range.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

// Lines of `text` that contain `needle`, in order of appearance.
std::size_t position_of(const std::string& text, const std::string& needle) { return text.find(needle); }

// Random bytes cover values that a terminal line would translate or swallow, such as carriage
// returns and control characters, so equality shows that the path is raw in both directions. The
// two seeds differ, so an echo of the first block cannot pass for the second.
TEST(TcpSerialBridge, RelaysBytesBothWaysUnchanged) {
    Bridge b;
    b.start();
    const int client = testsupport::connect_loopback(b.port);
    ASSERT_GE(client, 0);

    const auto up = random_bytes(4096, 1);
    ASSERT_TRUE(testsupport::write_all_fd(client, up));
    EXPECT_EQ(testsupport::read_fd_for(b.radio.master_fd, up.size(), 10s), up);

    const auto down = random_bytes(4096, 2);
    ASSERT_TRUE(testsupport::write_all_fd(b.radio.master_fd, down));
    EXPECT_EQ(testsupport::read_fd_for(client, down.size(), 10s), down);

    // The client is still connected at this point, so the stop has to end a live session, and the
    // log checks below rely on that.
    b.finish();
    EXPECT_TRUE(b.watch.expired());
    close_fd(client);
    const std::string listen = "0.0.0.0:" + std::to_string(b.port);
    EXPECT_NE(b.out.find("🟢 [Pont TCP-Série] Serveur brut démarré et à l'écoute sur " + listen + "\n"),
              std::string::npos);
    // The match stops at the colon because the client's own port number is picked by the system
    // and differs from run to run.
    EXPECT_NE(b.out.find("👤 [Pont TCP-Série] Client réseau connecté : 127.0.0.1:"), std::string::npos);
    EXPECT_NE(b.out.find("🟢 [Pont TCP-Série] Port série physique " + b.radio.slave_name + " ouvert pour le client.\n"),
              std::string::npos);
    // Stopped during a client connection: the client's end, then the server's.
    const auto bye = position_of(b.out, "🔴 [Pont TCP-Série] Déconnexion du client réseau et libération définitive du port série.\n");
    const auto stopped = position_of(b.out, "🔴 [Pont TCP-Série] Serveur arrêté.\n");
    ASSERT_NE(bye, std::string::npos);
    ASSERT_NE(stopped, std::string::npos);
    // Offsets in the captured text stand for time: the client's farewell has to be printed before
    // the server's.
    EXPECT_LT(bye, stopped);
    EXPECT_EQ(b.err, "");
}

// The port is taken by a listening socket before the bridge starts, so its own bind must fail. The
// server then has to report this and return without being told to stop.
TEST(TcpSerialBridge, BusyPortGivesTheStartErrorAndEnds) {
    Bridge b;
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(b.port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 4), 0);

    b.start();
    // This join would hang if the bridge kept retrying, so returning from it is itself part of the
    // check.
    b.thread.join();  // ends by itself, the flag still clear
    b.finish();
    EXPECT_TRUE(b.watch.expired());
    // rfind with start position 0 can match only at offset 0, which makes this a prefix test: the
    // error must be the first thing on stderr. The system's reason follows the prefix and is left
    // unchecked.
    EXPECT_EQ(b.err.rfind("⚠️ [Pont TCP-Série] Impossible de démarrer sur 0.0.0.0:" + std::to_string(b.port) + ": ", 0), 0u)
        << b.err;
    EXPECT_EQ(b.out.find("Serveur brut"), std::string::npos);
    close_fd(holder);
}

// Binding a port whose old connection is in TIME_WAIT fails unless the listening socket allows
// address reuse. The empty error text at the end shows that the second server got the port at its
// first start.
TEST(TcpSerialBridge, QuickRestartBindsAgain) {
    Bridge first;
    first.start();
    const int client = testsupport::connect_loopback(first.port);
    ASSERT_GE(client, 0);
    first.finish();  // the server closes the connection first: its side lingers in TIME_WAIT
    close_fd(client);

    Bridge second;
    // Replaces the free port that the second fixture picked for itself, and has to come before
    // start(), which passes the number by value.
    second.port = first.port;
    second.start();
    const int again = testsupport::connect_loopback(second.port, 3s);
    EXPECT_GE(again, 0);
    close_fd(again);
    second.finish();
    EXPECT_EQ(second.err, "");
}

TEST(TcpSerialBridge, RefusesPeersOutsideTheAllowList) {
    Bridge b;
    b.start({}, "10.0.0.0/8;192.168.0.0/16;radio.example");
    // Connecting still succeeds, because the kernel completes the handshake before the server
    // looks at the peer's address. The refusal shows up only as the close awaited below.
    const int client = testsupport::connect_loopback(b.port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(testsupport::write_all_fd(client, {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}));
    EXPECT_TRUE(testsupport::peer_closed_within(client, 5s));
    close_fd(client);
    b.finish();
    EXPECT_NE(b.out.find("👤 [Pont TCP-Série] Client réseau refusé (hors network_allowed_clients) : 127.0.0.1:"),
              std::string::npos)
        << b.out;
    EXPECT_EQ(b.out.find("Client réseau connecté"), std::string::npos);
    EXPECT_EQ(b.out.find("Port série physique"), std::string::npos);  // the radio was never opened
    EXPECT_NE(b.err.find("⚠️ [Pont TCP-Série] Entrée ignorée dans network_allowed_clients : radio.example\n"),
              std::string::npos);
}

TEST(TcpSerialBridge, PortMissingThenBackIsReopenedForTheSameClient) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bridge_test_XXXXXX").string();
    // mkdtemp overwrites the X characters in place, hence the writable data() pointer. `tmpl`
    // holds the real directory name only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const auto link = dir / "radio";
    Bridge b;
    // The link does not exist yet, so the bridge begins with a serial path that cannot be opened.
    b.start(link.string());
    const int client = testsupport::connect_loopback(b.port);
    ASSERT_GE(client, 0);
    // Waiting for the first failure before creating the link makes sure that the later success is
    // a reopening and not the initial open.
    ASSERT_TRUE(b.console->wait_err("Impossible d'ouvrir le port série initial"));

    std::filesystem::create_symlink(b.radio.slave_name, link);
    const std::vector<std::uint8_t> later{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    // Keep sending until the reopened port passes bytes on (at most one retry period away).
    std::vector<std::uint8_t> got;
    EXPECT_TRUE(testsupport::poll_until(10s,
        [&] {
            testsupport::write_all_fd(client, later);
            const auto more = testsupport::read_fd_for(b.radio.master_fd, later.size(), 50ms);
            // Reads are gathered because a frame may arrive split over two of them, or more than
            // once after several sends. The search accepts the frame anywhere in what has been
            // collected.
            got.insert(got.end(), more.begin(), more.end());
            return std::search(got.begin(), got.end(), later.begin(), later.end()) != got.end();
        }, 5ms));
    close_fd(client);
    b.finish();
    // Runs after the bridge has stopped using the path. remove_all deletes the symlink itself and
    // does not follow it to the pty.
    std::filesystem::remove_all(dir);
    EXPECT_NE(b.err.find("⚠️ [Pont TCP-Série] Impossible d'ouvrir le port série initial " + link.string() + " : "),
              std::string::npos)
        << b.err;
    EXPECT_NE(b.out.find("🟢 [Pont TCP-Série] Port série physique " + link.string() + " réouvert avec succès.\n"),
              std::string::npos);
}

// Pulling the cable must cost the client nothing but time: the same socket gets the same answer
// before and after, without reconnecting.
TEST(TcpSerialBridge, UnpluggedRadioIsReopenedWhileTheClientStays) {
    sim::SimRadio radio;
    Bridge b;
    b.start(radio.port_path());
    const int client = testsupport::connect_loopback(b.port);
    ASSERT_GE(client, 0);
    const std::vector<std::uint8_t> read_frequency{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    // The request carries 94 E0 after its two FE bytes and the answer carries E0 94: the two
    // addresses change places.
    const std::vector<std::uint8_t> answer{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD};
    ASSERT_TRUE(testsupport::write_all_fd(client, read_frequency));
    EXPECT_EQ(testsupport::read_fd_for(client, answer.size(), 10s), answer);

    radio.pull_cable();
    // Replugging waits until the bridge has noticed the loss. Otherwise the cable could be back
    // before any read failed, and nothing would be reopened.
    EXPECT_TRUE(b.console->wait_err("⚠️ [Pont TCP-Série] Erreur de lecture sur le port série, libération : "));
    radio.replug();
    EXPECT_TRUE(b.console->wait_out("réouvert avec succès.\n"));
    ASSERT_TRUE(testsupport::write_all_fd(client, read_frequency));
    EXPECT_EQ(testsupport::read_fd_for(client, answer.size(), 10s), answer);
    close_fd(client);
    b.finish();
    // Equal first and last positions mean that the text occurs no more than once.
    EXPECT_EQ(b.out.find("Client déconnecté"), b.out.rfind("Client déconnecté"));  // only at the very end
}

// The order of bytes on the one serial port shows that the sessions do not overlap: the first
// client's byte, its unkey frame, then the second client's byte.
TEST(TcpSerialBridge, ServesOneClientAtATime) {
    Bridge b;
    b.start();
    const int first = testsupport::connect_loopback(b.port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(testsupport::write_all_fd(first, {0x11}));
    // Seeing 0x11 at the radio proves that the first client is being served before the second one
    // connects.
    ASSERT_EQ(testsupport::read_fd_for(b.radio.master_fd, 1, 5s), std::vector<std::uint8_t>{0x11});

    const int second = testsupport::connect_loopback(b.port);  // waits in the listen queue
    ASSERT_GE(second, 0);
    ASSERT_TRUE(testsupport::write_all_fd(second, {0x22}));
    // Absence can only be tested by waiting: 300 ms without a byte shows that 0x22 is held back
    // while the first client is connected.
    EXPECT_TRUE(testsupport::drain_fd_for(b.radio.master_fd, 300ms).empty());

    close_fd(first);
    // The first client's end unkeys the radio before the next one has the port.
    EXPECT_EQ(testsupport::read_fd_for(b.radio.master_fd, 9, 10s), hex("FE FE 94 E0 1C 00 00 FD 22"));
    close_fd(second);
    b.finish();
    const auto eof = position_of(b.out, "👤 [Pont TCP-Série] Client déconnecté (EOF) : 127.0.0.1:");
    const auto bye = position_of(b.out, "🔴 [Pont TCP-Série] Déconnexion du client réseau");
    ASSERT_NE(eof, std::string::npos);
    EXPECT_LT(eof, bye);
    // The second client got a freshly opened port.
    const std::string opened = "Port série physique " + b.radio.slave_name + " ouvert pour le client.";
    // The second search starts one character past the first hit, so it succeeds only if the line
    // was printed twice, once for each client.
    EXPECT_NE(b.out.find(opened, b.out.find(opened) + 1), std::string::npos);
}

// However the client connection ends, a radio it keyed is unkeyed: the
// bridge never reads the client's bytes, so it cannot know whether it did.
struct Departure {
    const char* name;
    // The descriptor is passed by reference so that a departure which closes it can also mark it
    // as closed for the test.
    void (*leave)(Bridge& b, sim::SimRadio& radio, int& client);
    // Looked up in both streams joined together, so a case need not say which one its line goes
    // to.
    const char* console_line;
};

// Setting -1 matters because the test closes `client` again at its end. By then the old number
// could belong to another descriptor of this process.
void drop(int& fd) {
    close_fd(fd);
    fd = -1;
}

void close_client(Bridge&, sim::SimRadio&, int& client) { drop(client); }

void reset_client(Bridge&, sim::SimRadio&, int& client) {
    // Lingering switched on with a zero timeout makes close send a reset instead of an orderly end
    // of stream. The bridge then gets a read error where close_client gives it EOF.
    const linger abort{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    drop(client);
}

// The connection's last holder is a process that dies without a word.
void kill_client_process(Bridge&, sim::SimRadio&, int& client) {
    // The child inherits a copy of the client socket. The connection therefore stays up when the
    // parent drops its own descriptor, and ends only when the kernel cleans up after the killed
    // child. That cleanup is an ordinary close, hence the EOF line expected for this case.
    const pid_t holder = ::fork();
    if (holder == 0) {
        // pause() returns after a handled signal, so the loop keeps the child from running on into
        // the test code.
        for (;;) ::pause();
    }
    ASSERT_GT(holder, 0);
    drop(client);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// Leaves the client socket open, so here it is the server that ends the connection. The test calls
// finish() once more afterwards, which that method allows.
void stop_server(Bridge& b, sim::SimRadio&, int&) { b.finish(); }

const Departure kDepartures[] = {
    {"client closes", close_client, "👤 [Pont TCP-Série] Client déconnecté (EOF) : 127.0.0.1:"},
    {"client resets", reset_client, "⚠️ [Pont TCP-Série] Erreur de lecture réseau : "},
    {"client process killed", kill_client_process, "[Pont TCP-Série] Client déconnecté (EOF) : 127.0.0.1:"},
    {"server stopped", stop_server, "🔴 [Pont TCP-Série] Serveur arrêté.\n"},
};

// Each departure gets a fresh radio and bridge. The client keys the radio, leaves in its own way,
// and the radio must then be unkeyed exactly once, within a second.
TEST(TcpSerialBridge, ClientConnectionEndUnkeysTheRadio) {
    for (const Departure& d : kDepartures) {
        SCOPED_TRACE(d.name);
        // An address other than the fixture's 0x94, given to both sides, shows that the unkey
        // frame is built from the configured address and not from a constant.
        sim::SimRadio radio({.address = 0xA4});
        Bridge b;
        b.address = 0xA4;
        b.start(radio.port_path());
        int client = testsupport::connect_loopback(b.port);
        ASSERT_GE(client, 0);
        ASSERT_TRUE(testsupport::write_all_fd(client, hex("FE FE A4 E0 1C 00 01 FD")));
        ASSERT_TRUE(testsupport::poll_until(10s, [&] { return radio.ptt(); }, 5ms));
        // Its answer read, a closing client ends with a plain end of stream.
        EXPECT_EQ(testsupport::read_fd_for(client, 6, 5s), hex("FE FE E0 A4 FB FD"));
        // Empties the record so that the count below covers only frames sent after the client
        // began to leave.
        radio.clear_frames();

        d.leave(b, radio, client);
        EXPECT_TRUE(testsupport::poll_until(1s,
            [&] { return radio.count_with_body({0x1C, 0x00, 0x00}) == 1 && !radio.ptt(); }, 5ms));
        b.finish();
        EXPECT_NE((b.out + b.err).find(d.console_line), std::string::npos) << b.out << b.err;
        EXPECT_TRUE(b.watch.expired());
        close_fd(client);
    }
}

// A client that stops reading while the radio talks fills its buffers until a
// send fails; the radio's bytes come straight from the pty here, as fast as
// the bridge takes them.
TEST(TcpSerialBridge, StalledClientIsDroppedAndTheRadioUnkeyed) {
    Bridge b;
    b.start();
    const int client = testsupport::connect_loopback(b.port);
    ASSERT_GE(client, 0);
    // A small receive window makes the client's side fill early, so the bridge's sends back up
    // after less data.
    const int small = 4096;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const auto key = hex("FE FE 94 E0 1C 00 01 FD");
    ASSERT_TRUE(testsupport::write_all_fd(client, key));
    // Reading the key frame here also takes it off the pty, so the next eight bytes read from the
    // master are the bridge's own unkey frame.
    ASSERT_EQ(testsupport::read_fd_for(b.radio.master_fd, key.size(), 10s), key);

    std::atomic<bool> done{false};
    // Between here and the join only EXPECT is used: an ASSERT that returned early would destroy a
    // joinable thread and end the program.
    std::thread radio_talks([&] {
        const std::vector<std::uint8_t> chatter(4096, 0x00);
        while (!done) {
            if (::write(b.radio.master_fd, chatter.data(), chatter.size()) < 0) {
                // A failed write is taken as a full pty. Waiting up to 5 ms for room avoids a busy
                // loop and still lets the thread notice `done` quickly.
                pollfd room{b.radio.master_fd, POLLOUT, 0};
                ::poll(&room, 1, 5);
            }
        }
    });
    EXPECT_TRUE(b.console->wait_err("⚠️ [Pont TCP-Série] Erreur d'écriture réseau : ", 60s));
    EXPECT_EQ(testsupport::read_fd_for(b.radio.master_fd, 8, 1s), hex("FE FE 94 E0 1C 00 00 FD"));
    done = true;
    radio_talks.join();
    close_fd(client);
}

// A client copy reads the radio every second or so; one that falls silent
// with its socket open (a dropped Wi-Fi) is ended as a closed one is. The
// bridge's time moves only when the test moves it.
TEST(TcpSerialBridge, SilentClientIsEndedAndTheNextServed) {
    testsupport::HeldClock clock;
    sim::SimRadio radio;
    Bridge b;
    b.clock = &clock;
    b.start(radio.port_path());
    const int first = testsupport::connect_loopback(b.port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(testsupport::write_all_fd(first, hex("FE FE 94 E0 1C 00 01 FD")));
    // Takes the acknowledgement out of the stream, so that the first read in the loop below starts
    // exactly at a frequency answer.
    ASSERT_EQ(testsupport::read_fd_for(first, 6, 5s), hex("FE FE E0 94 FB FD"));
    ASSERT_TRUE(radio.ptt());

    const auto read_frequency = hex("FE FE 94 E0 03 FD");
    const auto answer = hex("FE FE E0 94 03 00 40 07 14 00 FD");
    // Fifteen steps of 1 s add up to three times the 5 s limit, so the client survives only if
    // each request restarts the silence count. Reading the answer before the next step proves that
    // the bridge has handled the request at the current time.
    for (int second = 0; second < 15; ++second) {
        clock.advance(1s);
        ASSERT_TRUE(testsupport::write_all_fd(first, read_frequency));
        ASSERT_EQ(testsupport::read_fd_for(first, answer.size(), 5s), answer) << "second " << second;
    }
    // One millisecond short of the limit, 4.999 s with the 5 s named in the message. The 200 ms
    // drain is real time, in which a bridge that counted wrongly would have acted.
    clock.advance(kBridgeClientSilence - 1ms);
    EXPECT_TRUE(testsupport::drain_fd_for(first, 200ms).empty());
    EXPECT_TRUE(radio.ptt()) << "heard every second, then silent less than the limit";
    EXPECT_EQ(radio.count_with_body({0x1C, 0x00, 0x00}), 0u);

    // Brings the silence to exactly the limit, so the limit itself already counts as too long.
    clock.advance(1ms);
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return radio.count_with_body({0x1C, 0x00, 0x00}) == 1 && !radio.ptt(); }, 5ms));
    EXPECT_TRUE(b.console->wait_err("⚠️ [Pont TCP-Série] Client muet depuis 5 s, déconnexion : 127.0.0.1:"));
    EXPECT_TRUE(b.console->wait_out("🔴 [Pont TCP-Série] Déconnexion du client réseau"));
    EXPECT_TRUE(testsupport::peer_closed_within(first, 5s));

    const int second = testsupport::connect_loopback(b.port);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(testsupport::write_all_fd(second, read_frequency));
    // The radio's FB to the release may come first.
    std::vector<std::uint8_t> got;
    EXPECT_TRUE(testsupport::poll_until(5s, [&] {
        const auto more = testsupport::drain_fd_for(second, 20ms);
        got.insert(got.end(), more.begin(), more.end());
        return std::search(got.begin(), got.end(), answer.begin(), answer.end()) != got.end();
    }, 1ms)) << got.size() << " bytes";
    close_fd(first);
    close_fd(second);
}

// These options can be set and read back on a socket that was never connected, so no peer is
// needed.
TEST(TcpSerialBridge, ClientSocketFindsADeadPeer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    set_dead_peer_detection(fd);
    const auto option = [&](int level, int name) {
        // Starts at a value that no expectation below uses, so an option that cannot be read fails
        // its check.
        int v = -1;
        socklen_t len = sizeof v;
        ::getsockopt(fd, level, name, &v, &len);
        return v;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    // This option is in milliseconds, so 10'000 is 10 s, while the keepalive idle time and
    // interval above are in seconds.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 10'000);
    close_fd(fd);
}

TEST(LocalIpAddress, NamesTheOutgoingInterfaceOrFallsBack) {
    EXPECT_EQ(local_ip_address_towards("127.0.0.1", 80), "127.0.0.1");
    EXPECT_EQ(local_ip_address_towards("::1", 80), "::1");
    EXPECT_EQ(local_ip_address_towards("not an address", 80), "127.0.0.1");
    EXPECT_EQ(local_ip_address_towards("", 80), "127.0.0.1");
}

}  // namespace
}  // namespace quorvan
