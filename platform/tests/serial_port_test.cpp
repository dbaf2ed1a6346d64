/*
 * Exercises the serial port code against pseudo-terminals and a made-up device folder, so no
 * hardware is needed. The port tests open the slave side of a pty by name, while the test plays
 * the attached device through the master descriptor or looks at the slave through a second
 * descriptor of its own. The listing tests build a temporary folder of plain files and relative
 * links and compare the names found with a fixed order. No pty or folder is shared between tests.
 */
#include "platform/serial_port.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/pty.hpp"

using namespace platform;

TEST(SerialPort, ReadsWritesAndTimesOutOnPty) {
    PtyPair pty = open_pty_pair();
    std::string err;
    auto port = SerialPort::open(pty.slave_name, 115200, &err);
    ASSERT_TRUE(port) << err;
    std::array<std::uint8_t, 64> buf{};
    // Nothing has been written to the master yet, so the wait must run out, and that must be told
    // apart from data and from an error.
    EXPECT_EQ(port->read(buf, 1).status, ReadStatus::Timeout);

    const std::uint8_t frame[] = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    ASSERT_TRUE(port->write(frame));
    // A pty may hand the bytes over in pieces: read until all came or time is up.
    std::vector<std::uint8_t> got;
    // Each round without data pauses for 1 ms, so 5000 rounds allow about five seconds before the
    // comparison below fails on what is missing.
    for (int i = 0; i < 5000 && got.size() < 6; ++i) {
        std::array<std::uint8_t, 64> piece{};
        const ssize_t n = ::read(pty.master_fd, piece.data(), piece.size());
        if (n > 0)
            got.insert(got.end(), piece.begin(), piece.begin() + n);
        else
            usleep(1000);
    }
    EXPECT_EQ(got, std::vector<std::uint8_t>(std::begin(frame), std::end(frame)));

    ASSERT_EQ(::write(pty.master_fd, frame, 6), 6);
    std::size_t count = 0;
    for (int i = 0; i < 50 && count < 6; ++i) {
        // subspan(count) puts each piece behind the bytes already held: after 2 of the 6 bytes the
        // next read starts at buf[2]. A timeout uses up a round and leaves count alone.
        const auto r = port->read(std::span(buf).subspan(count), 100);
        ASSERT_NE(r.status, ReadStatus::Error) << r.error;
        if (r.status == ReadStatus::Data) count += r.count;
    }
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(0, memcmp(buf.data(), frame, 6));
}

TEST(SerialPort, HangUpIsAnError) {
    PtyPair pty = open_pty_pair();
    auto port = SerialPort::open(pty.slave_name, 115200);
    ASSERT_TRUE(port);
    pty.close_master();
    std::array<std::uint8_t, 16> buf{};
    // Closing the master hangs up the slave. A caller that saw this as a timeout would go on
    // polling a dead line, so it has to be an error that carries the system's error number.
    auto r = port->read(buf, 10);
    EXPECT_EQ(r.status, ReadStatus::Error);
    EXPECT_NE(r.error.find("(os error "), std::string::npos) << r.error;
}

TEST(SerialPort, OpenFailuresCarryTheReason) {
    std::string err;
    EXPECT_FALSE(SerialPort::open("/dev/does-not-exist-0", 115200, &err));
    EXPECT_NE(err.find("(os error 2)"), std::string::npos) << err;
    PtyPair pty = open_pty_pair();
    // This name does exist, so what is left to refuse is the speed: 12345 has no termios constant.
    EXPECT_FALSE(SerialPort::open(pty.slave_name, 12345, &err));
}

namespace {

// Whether the tty behind `name` carries the exclusive mark, seen through an
// open of our own (root may open an exclusive tty).
int exclusive_mark(const std::string& name) {
    // O_NOCTTY keeps the tty from becoming the test's controlling terminal, whose hang-up would
    // signal the whole process.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // -1 means the mark could not be read. It equals neither the 1 nor the 0 the tests expect, so
    // an open that is turned away cannot pass for either answer.
    if (fd < 0) return -1;
    int mark = -1;
    if (::ioctl(fd, TIOCGEXCL, &mark) != 0) mark = -1;
    ::close(fd);
    return mark;
}

speed_t output_speed(int fd) {
    termios tio{};
    tcgetattr(fd, &tio);
    return cfgetospeed(&tio);
}

}  // namespace

TEST(SerialPort, AnOpenPortIsOursAloneUntilItCloses) {
    PtyPair pty = open_pty_pair();
    {
        auto holder = SerialPort::open(pty.slave_name, 115200);
        ASSERT_TRUE(holder);
        EXPECT_EQ(exclusive_mark(pty.slave_name), 1);

        // Turned away without touching the holder's settings.
        SerialOpenError why;
        // Line settings belong to the tty and not to a descriptor. Asking for 9600 here would
        // therefore show up in the holder's own speed, checked below, if a refused open got as far
        // as setting it.
        EXPECT_FALSE(SerialPort::open(pty.slave_name, 9600, &why));
        EXPECT_TRUE(why.busy);
        EXPECT_EQ(why.text, "Device or resource busy (os error 16)");
        std::string text;
        EXPECT_FALSE(SerialPort::open(pty.slave_name, 115200, &text));
        EXPECT_EQ(text, why.text);
        EXPECT_EQ(output_speed(holder->fd()), B115200);

        // A moved port is still held; assigning over it lets it go.
        SerialPort moved = std::move(*holder);
        EXPECT_FALSE(SerialPort::open(pty.slave_name, 115200));
        PtyPair other = open_pty_pair();
        auto second = SerialPort::open(other.slave_name, 115200);
        ASSERT_TRUE(second);
        moved = std::move(*second);
        EXPECT_EQ(exclusive_mark(pty.slave_name), 0);
        // The port opened here is a temporary that ends with the statement, so it leaves no holder
        // behind for the check after the block.
        EXPECT_TRUE(SerialPort::open(pty.slave_name, 115200));
    }
    // Closed: the same name opens again, with no mark left behind for
    // users the mark would turn away.
    EXPECT_EQ(exclusive_mark(pty.slave_name), 0);
    auto again = SerialPort::open(pty.slave_name, 115200);
    EXPECT_TRUE(again);
}

TEST(SerialPort, OtherFailuresAreNotBusy) {
    SerialOpenError why;
    EXPECT_FALSE(SerialPort::open("/dev/does-not-exist-0", 115200, &why));
    EXPECT_FALSE(why.busy);
    EXPECT_EQ(why.text, "No such file or directory (os error 2)");
}

TEST(SerialPortList, NaturalOrder) {
    // Digit runs count as numbers: ttyUSB2 comes before ttyUSB10, although the character '2' sorts
    // after '1'. A name that is the start of another comes first.
    const std::pair<const char*, const char*> less[] = {
        {"ttyUSB2", "ttyUSB10"}, {"ttyUSB0", "ttyUSB1"}, {"ttyUSB9", "ttyUSB10"},
        {"ttyACM0", "ttyUSB0"},  {"ttyUSB", "ttyUSB0"},  {"usb-IC-705", "usb-IC-7300"},
        {"ttyUSB02", "ttyUSB3"},
    };
    for (auto [a, b] : less) {
        EXPECT_TRUE(natural_less(a, b)) << a << " < " << b;
        EXPECT_FALSE(natural_less(b, a)) << b << " !< " << a;
    }
    // Equal names are not less than each other, which sorting requires of its comparison.
    EXPECT_FALSE(natural_less("ttyUSB2", "ttyUSB2"));
}

// A device folder as udev makes it: the stable names are relative links.
TEST(SerialPortList, StableNamesFirstThenDevicesOnceInNaturalOrder) {
    namespace fs = std::filesystem;
    // The process id keeps runs side by side out of each other's folder; the removal clears what
    // an earlier run with the same id left.
    const fs::path dev = fs::temp_directory_path() / ("serial_list_" + std::to_string(::getpid()));
    fs::remove_all(dev);
    fs::create_directories(dev / "serial" / "by-id");
    for (const char* f : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "null"})
        std::ofstream(dev / f) << "";
    const fs::path by_id = dev / "serial" / "by-id";
    fs::create_symlink("../../ttyUSB10", by_id / "usb-Silicon_Labs_IC-7300_0001-if00-port0");
    fs::create_symlink("../../ttyACM0", by_id / "usb-Icom_IC-705_0002-if00");
    fs::create_symlink("../../ttyUSB7", by_id / "usb-unplugged-if00-port0");  // its device has gone

    const auto names = find_serial_ports(dev);
    ASSERT_TRUE(names);
    // ttyUSB10 and ttyACM0 do not appear as devices because a stable name already stands for each.
    // The dangling link, ttyS0 and null are left out altogether.
    const std::vector<std::string> expected{
        (by_id / "usb-Icom_IC-705_0002-if00").string(),
        (by_id / "usb-Silicon_Labs_IC-7300_0001-if00-port0").string(),
        (dev / "ttyUSB0").string(),
        (dev / "ttyUSB2").string(),
    };
    EXPECT_EQ(*names, expected);

    // A replug: the bridge comes back as another device, its stable name follows it.
    fs::remove(dev / "ttyUSB10");
    std::ofstream(dev / "ttyUSB11") << "";
    fs::remove(by_id / "usb-Silicon_Labs_IC-7300_0001-if00-port0");
    fs::create_symlink("../../ttyUSB11", by_id / "usb-Silicon_Labs_IC-7300_0001-if00-port0");
    EXPECT_EQ(find_serial_ports(dev), expected);

    fs::remove_all(by_id.parent_path());
    // Without links every device shows under its own name, and the ttyUSB group precedes ttyACM0
    // even though natural_less alone would put ttyACM0 first.
    EXPECT_EQ(find_serial_ports(dev), (std::vector<std::string>{(dev / "ttyUSB0").string(), (dev / "ttyUSB2").string(),
                                                                (dev / "ttyUSB11").string(), (dev / "ttyACM0").string()}));
    fs::remove_all(dev);
    EXPECT_FALSE(find_serial_ports(dev)) << "an unreadable folder is a failed listing";
}
