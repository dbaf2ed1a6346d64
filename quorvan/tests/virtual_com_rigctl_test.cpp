// Hamlib's rigctl, as outside CAT software, against a virtual port.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app_working_dir.hpp"
#include "comm/serial_link.hpp"
#include "comm/connection.hpp"
#include "comm/virtual_com.hpp"
#include "comm/radio_controls.hpp"
#include "platform/pty.hpp"
#include "comm_network/tcp_client_link.hpp"
#include "gui/app/frame.hpp"
#include "gui/app/link_ops.hpp"
#include "platform/gui/fake_context.hpp"
#include "loopback.hpp"
#include "null_modem.hpp"
#include "program_run.hpp"
#include "sim_radio.hpp"
#include "poll_until.hpp"
#include "remote_station.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;

using testsupport::NullModem;
using testsupport::PipedChild;

// Output of a child that must end by itself within `deadline`.
std::string run_child(const std::vector<std::string>& args, std::chrono::seconds deadline) {
    PipedChild c = testsupport::start_piped(args);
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
    testsupport::end_piped(c, SIGKILL);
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
                // Every set is taken, and reported back as the engine does.
                RadioEvent e;
                switch (cmd.tag) {
                    case RadioCommand::Tag::SetFrequency: report_frequency(cmd.frequency); break;
                    case RadioCommand::Tag::SetPtt:
                        e.tag = RadioEvent::Tag::Transmit;
                        e.on = cmd.value & 1;
                        events.first.send(e);
                        break;
                    case RadioCommand::Tag::SelectVfo:
                        e.tag = RadioEvent::Tag::ActiveVfo;
                        e.value = cmd.value == 0 ? 0 : 1;
                        events.first.send(e);
                        report_frequency(cmd.value == 0 ? 7'074'000 : 7'000'000);
                        break;
                    default: break;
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
    Connection connection{stop};
    ASSERT_EQ(spawn_proxy_port_thread(ours, 115200, 0x94, engine.commands.first, std::move(engine.events.second),
                                      connection, std::move(token)),
              std::nullopt);

    const auto out = run_rigctl(modem.theirs, {"f", "m", "F", "14074000", "f", "T", "1", "T", "0"});
    stop->store(true);
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return watch.expired(); }, 5ms));

    // rigctl exits 0 whatever happened: judge it by what it printed.
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Protocol"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("7074000\nCW\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n14074000\n"), std::string::npos) << out;
    // Opening, rigctl selects VFO A (and, the other VFO being unknown to the
    // port, looks at VFO B through it); that is all it passes on besides.
    std::vector<RadioCommand> seen;
    for (const RadioCommand& c : engine.commands_seen())
        if (c.tag != RadioCommand::Tag::SelectVfo) seen.push_back(c);
    const std::vector<RadioCommand> want{RadioCommand::set_frequency(14'074'000).from_virtual_port(),
                                         RadioCommand::with_switch(RadioCommand::Tag::SetPtt, true).from_virtual_port(),
                                         RadioCommand::with_switch(RadioCommand::Tag::SetPtt, false).from_virtual_port()};
    EXPECT_EQ(seen, want) << out;
}

// What outside software does in a session; -C cache_timeout=0 makes rigctl
// ask the port every time instead of answering from its own cache.
const std::vector<std::string> kSession{"-C", "cache_timeout=0", "f", "m", "F", "14074000", "f", "M", "PKTUSB",
                                        "3000", "m", "V", "VFOB", "F", "7050000", "V", "VFOA", "T", "1", "t",
                                        "T", "0", "t", "l", "STRENGTH", "s"};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

// Every command succeeded, rigctl read back what it set, and the radio is as asked.
void expect_session_done(const std::string& out, const sim::SimRadio& radio) {
    // rigctl exits 0 whatever happened: judge it by what it printed.
    for (const char* word : {"error", "Error", "Protocol", "rejected", "failed"})
        EXPECT_EQ(out.find(word), std::string::npos) << word << " in:\n" << out;
    const auto lines = lines_of(out);
    ASSERT_GE(lines.size(), 11u) << out;
    EXPECT_EQ(lines[0], "7074000") << out;   // f
    EXPECT_EQ(lines[1], "CW") << out;        // m (then its passband)
    EXPECT_EQ(lines[3], "14074000") << out;  // f right after F
    EXPECT_EQ(lines[4], "PKTUSB") << out;    // m right after M
    EXPECT_EQ(lines[6], "1") << out;         // t after T 1
    EXPECT_EQ(lines[7], "0") << out;         // t after T 0
    EXPECT_EQ(lines[9], "0") << out;         // s: split off,
    EXPECT_EQ(lines[10], "VFOA") << out;     // transmitting on VFO A
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return radio.selected_vfo() == 0 && !radio.ptt(); }, 5ms));
    EXPECT_EQ(radio.frequency_of(0), 14'074'000u);
    EXPECT_EQ(radio.mode_of(0), 1) << "USB";
    EXPECT_TRUE(radio.data_mode_of(0));
    EXPECT_EQ(radio.frequency_of(1), 7'050'000u);
    EXPECT_GT(radio.count_with_body({0x1C, 0x00, 0x01}), 0u);
}

LinkParams link_params(const std::string& endpoint, const std::string& proxy, platform::Receiver<RadioCommand> rx,
                       platform::Sender<RadioCommand> tx, platform::Sender<RadioEvent> events) {
    LinkParams p;
    p.command_receiver = std::move(rx);
    p.event_sender = std::move(events);
    p.proxy_command_sender = std::move(tx);
    p.endpoint = endpoint;
    p.proxy_ports = proxy;
    p.stop_flag = std::make_shared<std::atomic<bool>>(false);
    p.civ_address = 0x94;
    p.lifetime = std::make_shared<LinkLifetime>();
    return p;
}

// The port can answer what the session reads once the engine has polled the
// radio's frequency, mode and split (the split comes fourth in the read cycle).
bool radio_reported(platform::Receiver<RadioEvent>& events) {
    bool frequency = false, mode = false, split = false;
    RadioEvent e;
    const bool done = testsupport::poll_until(15s,
        [&] {
            while (events.try_recv(e) == platform::RecvStatus::Value) {
                frequency |= e.tag == RadioEvent::Tag::Frequency && e.frequency == 7'074'000;
                mode |= e.tag == RadioEvent::Tag::Mode;
                split |= e.tag == RadioEvent::Tag::Split;
            }
            return frequency && mode && split;
        }, 5ms);
    std::this_thread::sleep_for(50ms);  // the port's copies of them
    return done;
}

// rigctl on a virtual port of the copy at the radio.
TEST(VirtualComRigctl, SessionOnTheLocalLink) {
    sim::SimRadio radio({.frequency = 7'074'000, .mode = 3, .filter = 1});
    NullModem modem;
    ASSERT_TRUE(modem.up);
    auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
    auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
    LinkParams p = link_params(radio.port_path(), modem.ours, std::move(cmd_rx), cmd_tx, std::move(ev_tx));
    const StopFlag stop = p.stop_flag;
    std::thread link([p = std::move(p)]() mutable { run_serial_link(std::move(p)); });

    ASSERT_TRUE(radio_reported(ev_rx));
    const auto out = run_rigctl(modem.theirs, kSession);
    expect_session_done(out, radio);

    stop->store(true);
    link.join();
}

// rigctl on a virtual port of the remote operator's copy, the radio being
// lent by a server-mode copy.
TEST(VirtualComRigctl, SessionOnTheClientLink) {
    testsupport::RemoteStation station({.frequency = 7'074'000, .mode = 3, .filter = 1});
    ASSERT_TRUE(station.ready());
    NullModem modem;
    ASSERT_TRUE(modem.up);
    auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
    auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
    LinkParams p = link_params("127.0.0.1", modem.ours, std::move(cmd_rx), cmd_tx, std::move(ev_tx));
    p.tcp_port = station.port;
    const StopFlag stop = p.stop_flag;
    std::thread client([p = std::move(p)]() mutable { run_tcp_client_link(std::move(p)); });

    ASSERT_TRUE(radio_reported(ev_rx));
    const auto out = run_rigctl(modem.theirs, kSession);
    expect_session_done(out, station.radio);

    stop->store(true);
    client.join();
}

// Every set outside software may send through a port, on the local link to
// the simulated radio: passed on and written to the radio as asked, or
// refused (FA); never acknowledged while nothing reached the radio.
TEST(VirtualComRigctl, EverySetReachesTheRadioOrIsRefused) {
    sim::SimRadio radio({.frequency = 7'074'000});  // as radio_reported waits for
    platform::PtyPair outside = platform::open_pty_pair();
    auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
    auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
    LinkParams p = link_params(radio.port_path(), outside.slave_name, std::move(cmd_rx), cmd_tx, std::move(ev_tx));
    const StopFlag stop = p.stop_flag;
    std::thread link([p = std::move(p)]() mutable { run_serial_link(std::move(p)); });
    ASSERT_TRUE(radio_reported(ev_rx));

    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        std::string what;
        Bytes set;                   // after FE FE 94 E0
        std::optional<Bytes> reaches;  // what the radio then gets; none: refused
    };
    std::vector<Case> cases{
        {"frequency", {0x05, 0x00, 0x00, 0x10, 0x07, 0x00}, Bytes{0x05, 0x00, 0x00, 0x10, 0x07, 0x00}},
        {"frequency cut short", {0x05, 0x00, 0x40}, std::nullopt},
        {"selected VFO frequency", {0x25, 0x00, 0x00, 0x50, 0x07, 0x07, 0x00}, Bytes{0x05, 0x00, 0x50, 0x07, 0x07, 0x00}},
        {"other VFO frequency", {0x25, 0x01, 0x00, 0x50, 0x07, 0x07, 0x00}, std::nullopt},
        {"mode", {0x06, 0x03, 0x01}, Bytes{0x06, 0x03, 0x01}},
        {"selected VFO mode", {0x26, 0x00, 0x01, 0x00, 0x02}, Bytes{0x06, 0x01, 0x02}},
        {"data mode", {0x1A, 0x06, 0x01, 0x01}, Bytes{0x1A, 0x06, 0x01}},
        {"VFO B", {0x07, 0x01}, Bytes{0x07, 0x01}},
        {"VFO A", {0x07, 0x00}, Bytes{0x07, 0x00}},
        {"VFO exchange", {0x07, 0xB0}, Bytes{0x07, 0xB0}},
        {"VFO equalize", {0x07, 0xA0}, Bytes{0x07, 0xA0}},
        {"VFO mode", {0x07}, std::nullopt},
        {"split on", {0x0F, 0x01}, Bytes{0x0F, 0x01}},
        {"split off", {0x0F, 0x00}, Bytes{0x0F, 0x00}},
        {"transmit", {0x1C, 0x00, 0x01}, Bytes{0x1C, 0x00, 0x01}},
        {"receive", {0x1C, 0x00, 0x00}, Bytes{0x1C, 0x00, 0x00}},
        {"tuning start", {0x1C, 0x01, 0x02}, std::nullopt},
        {"CW text", {0x17, 0x43, 0x51}, std::nullopt},
        {"RIT offset", {0x21, 0x00, 0x00, 0x05, 0x00}, std::nullopt},
        {"filter width", {0x1A, 0x03, 0x34}, std::nullopt},
        {"menu item", {0x1A, 0x05, 0x00, 0x71, 0x01}, std::nullopt},
        {"scope on alone", {0x27, 0x10, 0x01}, std::nullopt},
        {"scope span", {0x27, 0x15, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}, std::nullopt},
    };
    for (const RadioControl& c : kRadioControls) {
        const bool level = c.form == ControlForm::Level || c.form == ControlForm::UsbLevel;
        const auto frame = control_frame(c, 0x94, level ? 128 : 1);
        const Bytes body(frame.begin() + 4, frame.end() - 1);
        cases.push_back({"control " + std::to_string(static_cast<int>(c.command)), body, body});
    }
    // Last: after power off the radio answers nothing.
    cases.push_back({"power on", {0x18, 0x01}, Bytes{0x18, 0x01}});
    cases.push_back({"power off", {0x18, 0x00}, Bytes{0x18, 0x00}});

    const Bytes fb{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    const Bytes fa{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        radio.clear_frames();
        Bytes frame{0xFE, 0xFE, 0x94, 0xE0};
        frame.insert(frame.end(), c.set.begin(), c.set.end());
        frame.push_back(0xFD);
        ASSERT_TRUE(testsupport::write_all_fd(outside.master_fd, frame));
        EXPECT_EQ(testsupport::read_fd_for(outside.master_fd, 6, 5s), c.reaches ? fb : fa);
        if (c.reaches) {
            EXPECT_TRUE(testsupport::poll_until(5s, [&] { return radio.count_with_body(*c.reaches) > 0; }, 5ms))
                << testsupport::dump(radio.frames());
        }
    }
    stop->store(true);
    link.join();
}

// rigctl's tuner and power switches through a port act on the radio.
TEST(VirtualComRigctl, TunerAndPowerFromOutsideActOnTheRadio) {
    sim::SimRadio radio({.frequency = 7'074'000});  // as radio_reported waits for
    NullModem modem;
    ASSERT_TRUE(modem.up);
    auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
    auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
    LinkParams p = link_params(radio.port_path(), modem.ours, std::move(cmd_rx), cmd_tx, std::move(ev_tx));
    const StopFlag stop = p.stop_flag;
    std::thread link([p = std::move(p)]() mutable { run_serial_link(std::move(p)); });
    ASSERT_TRUE(radio_reported(ev_rx));

    const auto no_error = [](const std::string& out) {
        for (const char* word : {"error", "Error", "Protocol", "rejected", "failed"})
            if (out.find(word) != std::string::npos) return false;
        return true;
    };
    const auto tuner = run_rigctl(modem.theirs, {"U", "TUNER", "1"});
    EXPECT_TRUE(no_error(tuner)) << tuner;
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return radio.tuner(); }, 5ms)) << tuner;
    const auto power = run_rigctl(modem.theirs, {"set_powerstat", "0"});
    EXPECT_TRUE(no_error(power)) << power;
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return !radio.powered(); }, 5ms)) << power;
    stop->store(true);
    link.join();
}

// How often the radio was told to go to `hz`, in either form of the set.
std::size_t sets_of(const sim::SimRadio& radio, std::uint64_t hz) {
    std::vector<std::uint8_t> bcd;
    for (int i = 0; i < 5; ++i, hz /= 100) bcd.push_back(static_cast<std::uint8_t>((hz % 100 / 10) << 4 | hz % 10));
    std::size_t n = 0;
    for (const auto& f : radio.frames()) {
        const auto body = f.body();
        const bool plain = body.size() == 6 && body[0] == 0x05 && std::equal(bcd.begin(), bcd.end(), body.begin() + 1);
        const bool selected = body.size() == 7 && body[0] == 0x25 && body[1] == 0x00 &&
                              std::equal(bcd.begin(), bcd.end(), body.begin() + 2);
        n += plain || selected;
    }
    return n;
}

class VirtualComWithTheApp : public testsupport::AppWorkingDir {
protected:
    void frame() { update_frame(app, live, default_link_launch(), pacer); }
    // Frames run as the GUI runs them until `done` holds or `timeout` passes.
    bool frames_until(const std::function<bool()>& done, platform::Duration timeout) {
        return testsupport::poll_until(timeout,
            [&] {
                frame();
                return done();
            }, 5ms);
    }
    App app;
    platform::Clock& real = platform::system_clock();
    platform::gui::FakeGuiContext live{real};
    FramePacer pacer;
};

// The program's GUI, its link and a virtual port, with rigctl setting the
// frequency: the radio gets the set once, the GUI shows it at once, and the
// VFO window's next wheel notch steps from it.
TEST_F(VirtualComWithTheApp, FrequencyFromOutsideIsWrittenOnceAndTheWheelStepsFromIt) {
    sim::SimRadio radio;
    NullModem modem;
    ASSERT_TRUE(modem.up);
    app.port_name = radio.port_path();
    app.proxy_port_name = modem.ours;
    app.vfo_step = 10;
    connect(app, {}, real);
    ASSERT_TRUE(frames_until([&] { return app.radio_answered && radio.count_with_body({0x1C, 0x00, 0x00}) > 0; },
                             15s));
    (void)frames_until([] { return false; }, 1s);  // the rest of the state push
    radio.clear_frames();

    PipedChild rigctl = testsupport::start_piped({"rigctl", "-m", "3073", "-s", "115200", "-r", modem.theirs, "-C", "cache_timeout=0",
                                "F", "7000000", "f"});
    ASSERT_GT(rigctl.pid, 0);
    const auto started = real.now();
    std::string out;
    const bool ended = frames_until(
        [&] { return testsupport::read_available(rigctl, out); },
        30s);
    testsupport::end_piped(rigctl, SIGKILL);
    ASSERT_TRUE(ended) << out;
    EXPECT_EQ(out, "7000000\n");
    EXPECT_EQ(app.frequency, 7'000'000u) << "shown as soon as the radio took it";

    // One wheel notch: the VFO window steps `vfo_step` from the App's frequency.
    set_frequency(app, static_cast<std::int64_t>(app.frequency + app.vfo_step), real);
    (void)frames_until([] { return false; }, 10s - (real.now() - started));
    EXPECT_EQ(sets_of(radio, 7'000'000), 1u);
    EXPECT_EQ(sets_of(radio, 7'000'010), 1u);
    EXPECT_EQ(radio.frequency(), 7'000'010u);
    disconnect(app, real);
    EXPECT_TRUE(testsupport::poll_until(5s, [&] { return !link_threads_alive(app); }, 5ms));
}

}  // namespace
}  // namespace quorvan
