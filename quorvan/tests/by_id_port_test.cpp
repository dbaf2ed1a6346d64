// A radio named by its stable /dev/serial/by-id link (a folder of the test's
// stands for /dev): its cable pulled and pushed back comes back as another
// ttyUSB number with the link re-pointed, and the serial link opened by the
// stable name finds it again by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "comm/serial_link.hpp"
#include "console_tap.hpp"
#include "link_thread.hpp"
#include "platform/serial_port.hpp"
#include "poll_until.hpp"
#include "sim_radio.hpp"
#include "working_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Replaces `link` in one step, as udev does.
void point(const fs::path& link, const fs::path& target) {
    const fs::path tmp = link.string() + ".new";
    fs::remove(tmp);
    fs::create_symlink(target, tmp);
    fs::rename(tmp, link);
}

bool polled(const quorvan::sim::SimRadio& radio) {
    return testsupport::poll_until(10s, [&] { return radio.count_with_body({0x15}) > 0; }, 5ms);
}

TEST(ByIdPort, ALinkOpenedByTheStableNameFindsTheRadioAgainUnderAnotherNumber) {
    quorvan::sim::SimRadio radio;
    testsupport::TempDir dev("quorvan_dev");
    const fs::path by_id = dev.path() / "serial" / "by-id";
    fs::create_directories(by_id);
    const fs::path stable = by_id / "usb-Icom_Inc._IC-7300_IC-7300_03001234-if00-port0";
    point(dev.path() / "ttyUSB0", fs::read_symlink(radio.port_path()));
    point(stable, "../../ttyUSB0");
    EXPECT_EQ(platform::find_serial_ports(dev.path()), std::vector<std::string>{stable.string()});

    testsupport::ConsoleTap console;
    testsupport::LinkThread link([](quorvan::LinkParams p) { quorvan::run_serial_link(std::move(p)); },
                                 [&](quorvan::LinkParams& p) {
                                     p.endpoint = stable.string();
                                     p.civ_address = 0x94;
                                 });
    ASSERT_TRUE(polled(radio));

    radio.pull_cable();
    fs::remove(dev.path() / "ttyUSB0");
    ASSERT_TRUE(link.wait_for_event([](const auto& ev) { return ev.tag == quorvan::RadioEvent::Tag::Status; }, 5s));
    radio.replug();
    point(dev.path() / "ttyUSB1", fs::read_symlink(radio.port_path()));
    point(stable, "../../ttyUSB1");
    EXPECT_EQ(platform::find_serial_ports(dev.path()), std::vector<std::string>{stable.string()});
    radio.clear_frames();
    EXPECT_TRUE(polled(radio)) << "polled again through the re-pointed link";
    link.end();

    const std::string out = console.out();
    const std::string opened = "🟢 Port série physique local " + stable.string() + " ouvert.\n";
    std::size_t count = 0;
    for (auto at = out.find(opened); at != std::string::npos; at = out.find(opened, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << out;
}

}  // namespace
