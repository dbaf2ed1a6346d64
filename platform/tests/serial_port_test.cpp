#include "platform/serial_port.hpp"

#include <array>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/pty.hpp"

using namespace platform;

TEST(SerialPort, ReadsWritesAndTimesOutOnPty) {
    PtyPair pty = open_pty_pair();
    std::string err;
    auto port = SerialPort::open(pty.slave_name, 115200, &err);
    ASSERT_TRUE(port) << err;
    std::array<std::uint8_t, 64> buf{};
    EXPECT_EQ(port->read(buf, 1).status, ReadStatus::Timeout);

    const std::uint8_t frame[] = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    ASSERT_TRUE(port->write(frame));
    std::array<std::uint8_t, 64> got{};
    ssize_t n = -1;
    for (int i = 0; i < 100 && n <= 0; ++i) {
        n = ::read(pty.master_fd, got.data(), got.size());
        if (n <= 0) usleep(1000);
    }
    ASSERT_EQ(n, 6);
    EXPECT_EQ(0, memcmp(got.data(), frame, 6));

    ASSERT_EQ(::write(pty.master_fd, frame, 6), 6);
    auto r = port->read(buf, 100);
    EXPECT_EQ(r.status, ReadStatus::Data);
    EXPECT_EQ(r.count, 6u);
}

TEST(SerialPort, HangUpIsAnError) {
    PtyPair pty = open_pty_pair();
    auto port = SerialPort::open(pty.slave_name, 115200);
    ASSERT_TRUE(port);
    pty.close_master();
    std::array<std::uint8_t, 16> buf{};
    auto r = port->read(buf, 10);
    EXPECT_EQ(r.status, ReadStatus::Error);
    EXPECT_NE(r.error.find("(os error "), std::string::npos) << r.error;
}

TEST(SerialPort, OpenFailuresCarryTheReason) {
    std::string err;
    EXPECT_FALSE(SerialPort::open("/dev/does-not-exist-0", 115200, &err));
    EXPECT_NE(err.find("(os error 2)"), std::string::npos) << err;
    PtyPair pty = open_pty_pair();
    EXPECT_FALSE(SerialPort::open(pty.slave_name, 12345, &err));
}
