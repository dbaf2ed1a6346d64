/*
 * Adapts hidapi to the HidDevice and HidLibrary interfaces. A caller takes the library from
 * hidapi_library, calls prepare until it succeeds and then open, which returns an object that owns
 * the raw handle. hidapi gives its error texts as wide strings, so they pass through wide_to_utf8
 * on their way to the caller.
 */
#include "comm_rc28/hid_device.hpp"

#include <hidapi/hidapi.h>

#include <mutex>

#include "platform/text.hpp"

namespace quorvan {
namespace {

// hidapi's library state is process-wide and not thread-safe to set up.
std::mutex& hid_lock() {
    static std::mutex m;
    return m;
}

// A null or empty text becomes a fixed phrase, so a failure is reported with some words.
std::string error_or_default(const wchar_t* text) {
    std::string s = wide_to_utf8(text);
    return s.empty() ? std::string("unknown HID error") : s;
}

class HidapiDevice final : public HidDevice {
public:
    explicit HidapiDevice(hid_device* dev) : dev_(dev) {}
    ~HidapiDevice() override { close(); }

    int read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) override {
        // After close() the handle is null; the call then fails as a broken device would instead
        // of handing null to hidapi.
        if (!dev_) return -1;
        return hid_read_timeout(dev_, buffer.data(), buffer.size(), timeout_ms);
    }
    int write(std::span<const std::uint8_t> report) override {
        if (!dev_) return -1;
        return hid_write(dev_, report.data(), report.size());
    }
    std::string error_text() override { return dev_ ? error_or_default(hid_error(dev_)) : "device closed"; }
    // May be called more than once: nulling the handle keeps the destructor from closing it again.
    void close() override {
        if (dev_) hid_close(dev_);
        dev_ = nullptr;
    }

private:
    hid_device* dev_;
};

class Hidapi final : public HidLibrary {
public:
    bool prepare() override {
        std::lock_guard lock(hid_lock());
        // A failed hid_init leaves the flag false, so the next call tries again.
        if (!initialised_) {
            if (hid_init() != 0) return false;
            initialised_ = true;
        }
        // No listing here: hid_open lists the devices itself, one scan per search.
        return true;
    }
    std::unique_ptr<HidDevice> open(std::uint16_t vendor_id, std::uint16_t product_id,
                                    std::string& error) override {
        hid_device* dev = hid_open(vendor_id, product_id, nullptr);
        if (!dev) {
            error = error_or_default(hid_error(nullptr));
            return nullptr;
        }
        return std::make_unique<HidapiDevice>(dev);
    }

private:
    bool initialised_ = false;  // guarded by hid_lock()
};

}  // namespace

HidLibrary& hidapi_library() {
    // Never destroyed: the detached knob thread may still use it while the process exits.
    static Hidapi& library = *new Hidapi;
    return library;
}

std::string wide_to_utf8(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        char32_t c = static_cast<char32_t>(*text);
        // A 16-bit wchar_t carries surrogate pairs.
        if constexpr (sizeof(wchar_t) == 2) {
            // Reading text[1] stays in bounds, as it is at worst the terminator. For example D83D
            // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[1]) - 0xDC00);
                ++text;
            }
        }
        platform::append_utf8(out, c);
    }
    return out;
}

}  // namespace quorvan
