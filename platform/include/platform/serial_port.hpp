#pragma once
// Raw 8N1 serial port over termios, no flow control. Reads wait with poll and a
// time-out; a peer that hung up (POLLHUP, EIO) is an error, never "nothing arrived".
// An open port is ours alone until it is closed: a second open, from this or
// another process, fails with the busy error.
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

// Why an open failed.
struct SerialOpenError {
    std::string text;   // "<system text> (os error N)"
    bool busy = false;  // somebody else holds the port
};

class SerialPort {
public:
    // nullopt on failure, with the reason in *error when given.
    static std::optional<SerialPort> open(const std::string& name, std::uint32_t baud,
                                          std::string* error = nullptr);
    static std::optional<SerialPort> open(const std::string& name, std::uint32_t baud, SerialOpenError* error);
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
    void release();
    int fd_ = -1;
    std::string name_;
};

// Names of the serial ports present, sorted (USB and ACM adapters).
std::vector<std::string> list_serial_ports();

}  // namespace platform
