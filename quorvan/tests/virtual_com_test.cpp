#include "comm/virtual_com.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "loopback.hpp"
#include "platform/pty.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(VirtualCom, SplitsThePortList) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {" COM10 ; ; COM11,COM12 ", {"COM10", "COM11", "COM12"}},
        {";;, ,;", {}},
        {"", {}},
        {"/dev/pts/3", {"/dev/pts/3"}},
        {"COM5;COM5", {"COM5", "COM5"}},
        {"\u00a0COM7\u3000,\tCOM8\n", {"COM7", "COM8"}},  // Unicode blanks count too
        {"Pörtchen ; é", {"Pörtchen", "é"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_port_list(c.text), c.names) << c.text;
}

ProxyCache reported(std::uint64_t hz, OperatingMode m, std::uint8_t filter, bool data) {
    ProxyCache cache;
    RadioEvent f;
    f.tag = RadioEvent::Tag::Frequency;
    f.frequency = hz;
    apply_proxy_event(cache, f);
    RadioEvent mode;
    mode.tag = RadioEvent::Tag::Mode;
    mode.mode = static_cast<std::uint8_t>(m);
    mode.filter = filter;
    mode.on = data;
    apply_proxy_event(cache, mode);
    apply_proxy_event(cache, RadioEvent::status("ignored"));
    return cache;
}

TEST(VirtualCom, AnswersFramesAsTheRadioWould) {
    const ProxyCache initial;
    const ProxyCache lsb = reported(7'074'000, OperatingMode::Lsb, 2, true);
    const Bytes fb94{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    const Bytes fa94{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};
    const auto freq = [](std::uint64_t hz) { return RadioCommand::set_frequency(hz); };
    const auto ptt = [](bool on) { return RadioCommand::with_switch(RadioCommand::Tag::SetPtt, on); };
    const struct {
        const char* what;
        std::uint8_t addr;
        const ProxyCache& cache;
        Bytes frame;
        std::optional<ProxyAnswer> answer;
    } cases[] = {
        {"frequency read, nothing reported yet", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}, {}}},
        {"frequency read after a report", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x07, 0x00, 0xFD}, {}}},
        {"mode read: 8 bytes even in data mode", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x00, 0x02, 0xFD}, {}}},
        {"mode read, initial", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD}, {}}},
        {"selected VFO frequency read", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0x94, 0x25, 0x00, 0x00, 0x40, 0x07, 0x07, 0x00, 0xFD}, {}}},
        {"selected VFO mode read", 0x94, lsb, {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0x94, 0x26, 0x00, 0x00, 0x01, 0x02, 0xFD}, {}}},
        {"selected VFO mode read, data off", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0x94, 0x26, 0x00, 0x01, 0x00, 0x01, 0xFD}, {}}},
        {"unselected VFO read keeps the plain acknowledgement", 0x94, lsb,
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x01, 0xFD}, ProxyAnswer{fb94, {}}},
        {"frequency set in range", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD},
         ProxyAnswer{fb94, freq(14'074'000)}},
        {"frequency set above an IC-7300's range", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x44, 0x01, 0xFD}, ProxyAnswer{fa94, {}}},
        {"frequency set below 30 kHz", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x99, 0x99, 0x02, 0x00, 0x00, 0xFD},
         ProxyAnswer{fa94, {}}},
        {"lowest frequency is taken", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFD},
         ProxyAnswer{fb94, freq(30'000)}},
        {"top frequency is taken", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x80, 0x74, 0x00, 0xFD}, ProxyAnswer{fb94, freq(74'800'000)}},
        {"VHF set on an IC-705", 0xA4, initial, {0xFE, 0xFE, 0xA4, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x44, 0x01, 0xFD},
         ProxyAnswer{{0xFE, 0xFE, 0xE0, 0xA4, 0xFB, 0xFD}, freq(144'100'000)}},
        {"short frequency set", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0xFD}, ProxyAnswer{fb94, {}}},
        {"selected VFO frequency set", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}, ProxyAnswer{fb94, freq(14'074'000)}},
        {"selected VFO frequency set out of range", 0x94, initial,
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0x00, 0x00, 0x50, 0x45, 0x01, 0xFD}, ProxyAnswer{fa94, {}}},
        {"transmit on", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, ProxyAnswer{fb94, ptt(true)}},
        {"transmit off", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD}, ProxyAnswer{fb94, ptt(false)}},
        {"tuner switch is only acknowledged", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x01, 0x01, 0xFD},
         ProxyAnswer{fb94, {}}},
        {"mode set is only acknowledged", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x01, 0x02, 0xFD},
         ProxyAnswer{fb94, {}}},
        {"another radio's address", 0x94, initial, {0xFE, 0xFE, 0xA4, 0xE0, 0x03, 0xFD}, std::nullopt},
        {"not from the controller", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE1, 0x03, 0xFD}, std::nullopt},
        {"too short", 0x94, initial, {0xFE, 0xFE, 0x94, 0xE0, 0xFD}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_proxy_frame(c.frame, c.addr, c.cache), c.answer) << c.what;
}

TEST(VirtualCom, CutsFramesOutOfTheReceiveBuffer) {
    const ProxyCache cache;
    Bytes buffer{0x12, 0x34, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD, 0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD,
                 0xFE, 0xFE, 0x94, 0xE0, 0x04};
    const auto answers = answer_proxy_buffer(buffer, 0x94, cache);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].reply[4], 0x03);
    EXPECT_EQ(answers[1].command, RadioCommand::with_switch(RadioCommand::Tag::SetPtt, true));
    EXPECT_EQ(buffer, (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x04}));  // the unfinished frame waits
    buffer.push_back(0xFD);
    EXPECT_EQ(answer_proxy_buffer(buffer, 0x94, cache).size(), 1u);
    EXPECT_TRUE(buffer.empty());

    // An open frame that never ends is cut once it passes 1024 bytes; garbage without any preamble too.
    Bytes open{0xFE, 0xFE};
    open.resize(1100, 0x00);
    EXPECT_TRUE(answer_proxy_buffer(open, 0x94, cache).empty());
    EXPECT_EQ(open.size(), 1099u);
    Bytes noise(2000, 0x55);
    EXPECT_TRUE(answer_proxy_buffer(noise, 0x94, cache).empty());
    EXPECT_LE(noise.size(), 1u);
}

// A port thread on a pty whose master plays the outside software.
struct ProxyPort {
    platform::PtyPair outside = platform::open_pty_pair();
    std::pair<platform::Sender<RadioCommand>, platform::Receiver<RadioCommand>> commands =
        platform::make_channel<RadioCommand>();
    std::pair<platform::Sender<RadioEvent>, platform::Receiver<RadioEvent>> events =
        platform::make_channel<RadioEvent>();
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    LinkToken token = std::make_shared<LinkLifetime>();
    std::weak_ptr<LinkLifetime> watch = token;

    std::optional<std::string> spawn(const std::string& name, std::uint8_t addr = 0x94) {
        return spawn_proxy_port_thread(name, 115200, addr, commands.first, std::move(events.second), stop,
                                       std::move(token));
    }
    ~ProxyPort() {
        stop->store(true);
        testsupport::wait_until([&] { return watch.expired(); });
    }
};

TEST(VirtualCom, PortThreadAnswersPassesOnAndStops) {
    ProxyPort p;
    ASSERT_EQ(p.spawn(p.outside.slave_name), std::nullopt);

    RadioEvent ev;
    ev.tag = RadioEvent::Tag::Frequency;
    ev.frequency = 3'573'000;
    p.events.first.send(ev);
    // The event may land just after a read: ask until the answer carries it.
    Bytes got;
    const Bytes want{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x30, 0x57, 0x03, 0x00, 0xFD};
    testsupport::wait_until([&] {
        testsupport::write_all_fd(p.outside.master_fd, {0x00, 0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
        got = testsupport::read_fd_for(p.outside.master_fd, want.size(), 1s);
        return got == want;
    });
    EXPECT_EQ(got, want);

    ASSERT_TRUE(testsupport::write_all_fd(p.outside.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
    EXPECT_EQ(testsupport::read_fd_for(p.outside.master_fd, 6, 5s), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}));
    RadioCommand cmd;
    ASSERT_EQ(p.commands.second.recv_for(cmd, 5s), platform::RecvStatus::Value);
    EXPECT_EQ(cmd, RadioCommand::with_switch(RadioCommand::Tag::SetPtt, true));

    // Stop: the thread lets go of its port (the pty master then sees the hang-up).
    p.stop->store(true);
    EXPECT_TRUE(testsupport::wait_until([&] { return p.watch.expired(); }, 2s));
    EXPECT_TRUE(testsupport::peer_closed_within(p.outside.master_fd, 2s));
}

TEST(VirtualCom, KeepsAnsweringWhenTheLinkIsGone) {
    ProxyPort p;
    ASSERT_EQ(p.spawn(p.outside.slave_name), std::nullopt);
    p.events.first.reset();  // the link thread ended
    p.commands.second.reset();
    ASSERT_TRUE(testsupport::write_all_fd(p.outside.master_fd, {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD,
                                                                0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}));
    EXPECT_EQ(testsupport::read_fd_for(p.outside.master_fd, 14, 5s),
              (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD, 0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD}));
}

TEST(VirtualCom, PortThatCannotBeOpenedIsReported) {
    ProxyPort p;
    const auto error = p.spawn("/nonexistent/COM10");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("Erreur d'ouverture du port proxy virtuel /nonexistent/COM10: ", 0), 0u) << *error;
    EXPECT_TRUE(p.watch.expired());
    EXPECT_FALSE(p.events.first.send(RadioEvent::status("lost")));  // later copies fail silently
}

}  // namespace
}  // namespace quorvan
