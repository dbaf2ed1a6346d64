#pragma once
// Raw 8N1 serial port over termios, no flow control. Reads wait with poll and a
// time-out; a peer that hung up (POLLHUP, EIO) is an error, never "nothing arrived".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class ReadStatus { Data, Timeout, Error };

struct ReadResult {
    ReadStatus status = ReadStatus::Timeout;
    std::size_t count = 0;
    std::string error;  // set for ReadStatus::Error
};

class SerialPort {
public:
    // nullopt on failure, with the reason in *error when given.
    static std::optional<SerialPort> open(const std::string& name, std::uint32_t baud,
                                          std::string* error = nullptr);
    SerialPort(SerialPort&& o) noexcept;
    SerialPort& operator=(SerialPort&& o) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    ReadResult read(std::span<std::uint8_t> buffer, int timeout_ms);
    // Writes every byte (waiting for room); false on any failure.
    bool write(std::span<const std::uint8_t> bytes);
    // Waits until the written bytes have left.
    bool flush();
    const std::string& name() const { return name_; }
    int fd() const { return fd_; }

private:
    SerialPort(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_ = -1;
    std::string name_;
};

// Names of the serial ports present, sorted (USB and ACM adapters).
std::vector<std::string> list_serial_ports();

}  // namespace platform
