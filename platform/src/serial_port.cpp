/*
 * Opens serial devices for raw traffic at a fixed set of speeds, exchanges bytes with them, and
 * lists the ports found in a device directory. An open port is one descriptor owned by one object:
 * open makes it, moves hand it over, and release, reached from the destructor and move assignment,
 * closes it. The descriptor is non-blocking, so reads and writes do their waiting in poll.
 */
#include "platform/serial_port.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/os_error.hpp"

namespace platform {
namespace {

std::optional<speed_t> baud_constant(std::uint32_t baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<SerialPort> SerialPort::open(const std::string& name, std::uint32_t baud,
                                           SerialOpenError* error) {
    auto fail = [&](int err) -> std::optional<SerialPort> {
        if (error) *error = {os_error_text(err), err == EBUSY};
        return std::nullopt;
    };
    auto speed = baud_constant(baud);
    if (!speed) return fail(EINVAL);
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open from
    // waiting for carrier and makes later reads and writes return EAGAIN instead of blocking.
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    // TIOCEXCL below turns away later opens but root's; the lock turns away
    // every other copy of this program, root's too. A port somebody holds is
    // closed again untouched: no settings changed, nothing written.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // flock reports a held lock as EWOULDBLOCK; turned into EBUSY it sets the same busy mark
        // as an open refused by TIOCEXCL. errno is copied first since close may change it.
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return fail(err);
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    (void)::ioctl(fd, TIOCEXCL);
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on; the next lines give
    // 8 data bits, no parity, one stop bit and no flow control.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS8;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        int err = errno;
        (void)::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(err);
    }
    return SerialPort(fd, name);
}

std::optional<SerialPort> SerialPort::open(const std::string& name, std::uint32_t baud, std::string* error) {
    SerialOpenError why;
    auto port = open(name, baud, &why);
    if (!port && error) *error = std::move(why.text);
    return port;
}

SerialPort::SerialPort(SerialPort&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)) { o.fd_ = -1; }

SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
    if (this != &o) {
        release();
        fd_ = o.fd_;
        name_ = std::move(o.name_);
        o.fd_ = -1;
    }
    return *this;
}

SerialPort::~SerialPort() { release(); }

void SerialPort::release() {
    if (fd_ < 0) return;
    // A pty keeps the exclusive mark while its master lives: without this the
    // next open of the same name would find it busy. The lock ends with close.
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

// Waits up to timeout_ms for input, then makes a single read, so count may be less than the buffer
// size. A timeout or an interrupting signal returns the default-built result.
ReadResult SerialPort::read(std::span<std::uint8_t> buffer, int timeout_ms) {
    ReadResult r;
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0) {
        if (errno == EINTR) return r;
        r.status = ReadStatus::Error;
        r.error = last_os_error_text();
        return r;
    }
    if (n == 0) return r;
    // Tested before the hang-up flags, since POLLIN and POLLHUP can come together and bytes
    // already received should still be delivered.
    if (p.revents & POLLIN) {
        ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got > 0) {
            r.status = ReadStatus::Data;
            r.count = static_cast<std::size_t>(got);
            return r;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return r;
        r.status = ReadStatus::Error;
        // Readable yet zero bytes means end of file; errno is not set then, so EIO is reported.
        r.error = os_error_text(got == 0 ? EIO : errno);
        return r;
    }
    // POLLHUP, POLLERR or POLLNVAL: the device or its peer is gone.
    r.status = ReadStatus::Error;
    r.error = os_error_text((p.revents & POLLNVAL) ? EBADF : EIO);
    return r;
}

// Loops because one call may take only part of the bytes. On false some may already have gone out.
// The 1000 ms limit applies to each wait for room, not to the whole write.
bool SerialPort::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0 || !(p.revents & POLLOUT)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Waits until queued output has been sent; it discards nothing.
bool SerialPort::flush() { return tcdrain(fd_) == 0; }

// Orders names with digit runs compared as numbers: ttyUSB2 sorts before ttyUSB10 because the run
// 2 is shorter than 10. Runs stay text, so no length overflows. Names differing only in leading
// zeros, such as a01 and a1, are equivalent.
bool natural_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // Leading zeros aside, the longer run is the larger number.
            std::string_view ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
            while (ra.size() > 1 && ra.front() == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0') rb.remove_prefix(1);
            if (ra.size() != rb.size()) return ra.size() < rb.size();
            if (ra != rb) return ra < rb;
            i = ei;
            j = ej;
            continue;
        }
        // Unsigned, so bytes above 0x7F sort after ASCII whether or not char is signed.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// Returns nullopt when dev cannot be opened and an empty list when it holds no ports. Links from
// by-id come first, then ttyUSB and ttyACM names, each group in natural order; a device reached by
// a listed link is left out of the later groups.
std::optional<std::vector<std::string>> find_serial_ports(const std::filesystem::path& dev) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(dev, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> usb, acm;
    for (const auto& entry : it) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("ttyUSB", 0) == 0) usb.push_back(file);
        else if (file.rfind("ttyACM", 0) == 0) acm.push_back(file);
    }
    const auto by_name = [](const std::string& x, const std::string& y) { return natural_less(x, y); };
    std::sort(usb.begin(), usb.end(), by_name);
    std::sort(acm.begin(), acm.end(), by_name);

    // A link whose device has gone is no port.
    std::vector<std::string> stable;
    std::vector<fs::path> covered;
    // With no by-id directory the error goes to ec and the iterator equals end, so the loop is
    // skipped.
    for (const auto& entry : fs::directory_iterator(dev / "serial" / "by-id", ec)) {
        std::error_code target_ec;
        const fs::path target = fs::canonical(entry.path(), target_ec);
        if (target_ec) continue;
        stable.push_back(entry.path().filename().string());
        covered.push_back(target);
    }
    std::sort(stable.begin(), stable.end(), by_name);

    std::vector<std::string> names;
    for (const auto& s : stable) names.push_back((dev / "serial" / "by-id" / s).string());
    for (const auto* group : {&usb, &acm})
        for (const auto& file : *group) {
            std::error_code file_ec;
            // If the path cannot be resolved the name is still listed, since no match can be
            // shown.
            const fs::path real = fs::canonical(dev / file, file_ec);
            if (!file_ec && std::find(covered.begin(), covered.end(), real) != covered.end()) continue;
            names.push_back((dev / file).string());
        }
    return names;
}

std::vector<std::string> list_serial_ports() { return find_serial_ports().value_or(std::vector<std::string>{}); }

}  // namespace platform
