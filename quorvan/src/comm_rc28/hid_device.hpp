#pragma once
// The few HID services the knob thread needs, behind a seam of our own so the
// thread can be driven by scripted reports in tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quorvan {

// One opened HID device. Destroying it closes it.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Bytes read (report id first), 0 on time-out, -1 on error.
    virtual int read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
    // Bytes written, -1 on error.
    virtual int write(std::span<const std::uint8_t> report) = 0;
    virtual std::string error_text() = 0;
    virtual void close() = 0;
};

class HidLibrary {
public:
    virtual ~HidLibrary() = default;
    // Initialises the library once per process, under the process-wide HID
    // lock. False when the library cannot start.
    virtual bool prepare() = 0;
    // The first device with these ids, or null with `error` filled.
    virtual std::unique_ptr<HidDevice> open(std::uint16_t vendor_id, std::uint16_t product_id,
                                            std::string& error) = 0;
};

// hidapi (hidraw) of this process.
HidLibrary& hidapi_library();

// hidapi's wide error texts as UTF-8; "" for null.
std::string wide_to_utf8(const wchar_t* text);

}  // namespace quorvan
