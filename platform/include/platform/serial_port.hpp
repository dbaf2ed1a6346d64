#pragma once
// Raw 8N1 serial port over termios, no flow control. Reads wait with poll and a
// time-out; a peer that hung up (POLLHUP, EIO) is an error, never "nothing arrived".
// An open port is ours alone until it is closed: a second open, from this or
// another process, fails with the busy error.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The serial ports under `dev`: the stable names of serial/by-id first (they
// follow a USB bridge across an unplug, when ttyUSB0 may come back as
// ttyUSB1), then ttyUSB* and ttyACM*, each in natural order (ttyUSB2 before
// ttyUSB10); a device a stable name points to is listed once, by that name.
// None when `dev` cannot be read.
std::optional<std::vector<std::string>> find_serial_ports(const std::filesystem::path& dev = "/dev");
// The same, empty when the listing fails.
std::vector<std::string> list_serial_ports();

// "ttyUSB2" before "ttyUSB10": runs of digits compare by their value.
bool natural_less(std::string_view a, std::string_view b);

}  // namespace platform
