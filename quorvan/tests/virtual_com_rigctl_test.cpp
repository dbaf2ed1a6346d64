// Hamlib's rigctl, as outside CAT software, against a virtual port.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "comm/virtual_com.hpp"
#include "comm_network/tcp_client_link.hpp"
#include "loopback.hpp"
#include "remote_station.hpp"

extern char** environ;

namespace quorvan {
namespace {

using namespace std::chrono_literals;

struct Child {
    pid_t pid = -1;
    int out = -1;  // standard output and error together
};

Child start_child(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

// Output of a child that must end by itself within `deadline`.
std::string run_child(const std::vector<std::string>& args, std::chrono::seconds deadline) {
    Child c = start_child(args);
    if (c.pid < 0) return "<not started>";
    std::string text;
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buf[1024];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{c.out, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(c.out, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::kill(c.pid, SIGKILL);  // no-op when it ended; this child only
    ::waitpid(c.pid, nullptr, 0);
    ::close(c.out);
    return text;
}

// Stands in for the link: takes what the port passes on and reports back as
// the radio would, through the port's event channel.
struct FakeEngine {
    std::pair<platform::Sender<RadioCommand>, platform::Receiver<RadioCommand>> commands =
        platform::make_channel<RadioCommand>();
    std::pair<platform::Sender<RadioEvent>, platform::Receiver<RadioEvent>> events =
        platform::make_channel<RadioEvent>();
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::vector<RadioCommand> seen;
    std::thread thread;

    void report_frequency(std::uint64_t hz) {
        RadioEvent e;
        e.tag = RadioEvent::Tag::Frequency;
        e.frequency = hz;
        events.first.send(e);
    }
    void start() {
        thread = std::thread([this] {
            RadioCommand cmd;
            while (!done) {
                if (commands.second.recv_for(cmd, 10ms) != platform::RecvStatus::Value) continue;
                {
                    std::lock_guard lock(mutex);
                    seen.push_back(cmd);
                }
                if (cmd.tag == RadioCommand::Tag::SetFrequency) report_frequency(cmd.frequency);
                if (cmd.tag == RadioCommand::Tag::SetPtt) {
                    RadioEvent e;
                    e.tag = RadioEvent::Tag::Transmit;
                    e.on = cmd.value & 1;
                    events.first.send(e);
                }
            }
        });
    }
    std::vector<RadioCommand> commands_seen() {
        std::lock_guard lock(mutex);
        return seen;
    }
    ~FakeEngine() {
        done = true;
        if (thread.joinable()) thread.join();
    }
};

// A virtual null-modem pair: two linked pseudo-terminals, "ours" for the
// program and "theirs" for the outside software.
struct NullModem {
    std::filesystem::path dir;
    std::string ours, theirs;
    Child socat;
    bool up = false;
    NullModem() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vcom_rigctl_XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        dir = tmpl;
        ours = (dir / "ours").string();
        theirs = (dir / "theirs").string();
        socat = start_child({"socat", "-d", "-d", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
        up = socat.pid > 0 && testsupport::wait_until([&] {
                 return std::filesystem::exists(ours) && std::filesystem::exists(theirs);
             }, 10s);
    }
    ~NullModem() {
        if (socat.pid > 0) {
            ::kill(socat.pid, SIGTERM);
            ::waitpid(socat.pid, nullptr, 0);
            ::close(socat.out);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

std::string run_rigctl(const std::string& port, const std::vector<std::string>& commands) {
    std::vector<std::string> args{"rigctl", "-m", "3073", "-s", "115200", "-r", port};
    args.insert(args.end(), commands.begin(), commands.end());
    return run_child(args, 60s);
}

TEST(VirtualComRigctl, OutsideSoftwareReadsSetsAndKeys) {
    NullModem modem;
    ASSERT_TRUE(modem.up);
    const std::string& ours = modem.ours;

    FakeEngine engine;
    engine.report_frequency(7'074'000);
    RadioEvent mode;
    mode.tag = RadioEvent::Tag::Mode;
    mode.mode = static_cast<std::uint8_t>(OperatingMode::Cw);
    mode.filter = 1;
    engine.events.first.send(mode);
    engine.start();
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    LinkToken token = std::make_shared<LinkLifetime>();
    std::weak_ptr<LinkLifetime> watch = token;
    ASSERT_EQ(spawn_proxy_port_thread(ours, 115200, 0x94, engine.commands.first, std::move(engine.events.second),
                                      stop, std::move(token)),
              std::nullopt);

    const auto out = run_rigctl(modem.theirs, {"f", "m", "F", "14074000", "f", "T", "1", "T", "0"});
    stop->store(true);
    EXPECT_TRUE(testsupport::wait_until([&] { return watch.expired(); }, 5s));

    // rigctl exits 0 whatever happened: judge it by what it printed.
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Protocol"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("7074000\nCW\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n14074000\n"), std::string::npos) << out;
    const auto seen = engine.commands_seen();
    const std::vector<RadioCommand> want{RadioCommand::set_frequency(14'074'000),
                                         RadioCommand::with_switch(RadioCommand::Tag::SetPtt, true),
                                         RadioCommand::with_switch(RadioCommand::Tag::SetPtt, false)};
    EXPECT_EQ(seen, want) << out;
}

// rigctl on a virtual port of the remote operator's copy, the radio being
// lent by a server-mode copy.
TEST(VirtualComRigctl, ReachesTheRemoteRadioThroughTheClientLink) {
    testsupport::RemoteStation station({.frequency = 7'074'000, .mode = 3, .filter = 1});
    ASSERT_TRUE(station.ready());
    NullModem modem;
    ASSERT_TRUE(modem.up);

    auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
    auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
    LinkParams p;
    p.command_receiver = std::move(cmd_rx);
    p.event_sender = std::move(ev_tx);
    p.proxy_command_sender = cmd_tx;
    p.endpoint = "127.0.0.1";
    p.proxy_ports = modem.ours;
    p.stop_flag = std::make_shared<std::atomic<bool>>(false);
    p.tcp_port = station.port;
    p.civ_address = 0x94;
    p.lifetime = std::make_shared<LinkLifetime>();
    const StopFlag stop = p.stop_flag;
    std::thread client([p = std::move(p)]() mutable { run_tcp_client_link(std::move(p)); });

    // The port has what the radio reported once the engine has read both.
    bool frequency = false, mode = false;
    RadioEvent e;
    testsupport::wait_until(
        [&] {
            while (ev_rx.try_recv(e) == platform::RecvStatus::Value) {
                frequency |= e.tag == RadioEvent::Tag::Frequency && e.frequency == 7'074'000;
                mode |= e.tag == RadioEvent::Tag::Mode;
            }
            return frequency && mode;
        },
        10s);
    EXPECT_TRUE(frequency && mode);
    std::this_thread::sleep_for(50ms);  // one port turn

    const auto out = run_rigctl(modem.theirs, {"f", "m", "F", "14074000", "T", "1", "T", "0"});
    EXPECT_EQ(out.rfind("7074000\nCW\n", 0), 0u) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_TRUE(quorvan::sim::SimRadio::wait_until([&] { return station.radio.frequency() == 14'074'000; }, 10s));
    EXPECT_TRUE(quorvan::sim::SimRadio::wait_until(
        [&] { return station.radio.count_with_body({0x1C, 0x00, 0x00}) > 0; }, 10s));
    EXPECT_GT(station.radio.count_with_body({0x1C, 0x00, 0x01}), 0u);
    EXPECT_FALSE(station.radio.ptt());

    stop->store(true);
    client.join();
}

}  // namespace
}  // namespace quorvan
