/*
 * Runs the knob on the calling thread: it searches for the device, announces it, then alternates
 * between reading input reports and writing LED states. A read error leads back to the search,
 * while a closed LED channel ends the run. The last LED wish and the last button state live in
 * KnobThread and so outlast a reconnection. The codec functions keep no state; they only turn
 * report bytes into values and LED states into bytes.
 */
#include "comm_rc28/rc28_knob.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace quorvan {

using namespace std::chrono_literals;

// Byte 1 is the step count, byte 3 the direction and byte 5 the buttons, where a cleared bit means
// pressed. For example 01 03 00 02 00 06 gives tune -3 and only the first button pressed, since 06
// has bit 0 clear and bits 1 and 2 set.
std::optional<Rc28Report> parse_rc28_report(std::span<const std::uint8_t> report) {
    if (report.size() < 6 || report[0] != 0x01) return std::nullopt;
    Rc28Report out;
    // Widened from a byte, so the count is 0 to 255 and its negation fits.
    const std::int16_t count = report[1];
    if (count != 0) {
        if (report[3] == 1) out.tune = count;
        if (report[3] == 2) out.tune = static_cast<std::int16_t>(-count);
    }
    for (int i = 0; i < 3; ++i) out.buttons[i] = (report[5] & (1u << i)) == 0;
    return out;
}

// Starts with the four LED bits set, which is all dark, and clears one for each lit LED. The
// default state, with only `link` true, gives 0x0F & ~0x08 = 0x07.
std::uint8_t rc28_led_byte(const Rc28LedState& state) {
    std::uint8_t b = 0x0F;
    if (state.tx) b &= ~0x01;
    if (state.led1) b &= ~0x02;
    if (state.led2) b &= ~0x04;
    if (state.link) b &= ~0x08;
    return b;
}

std::array<std::uint8_t, kRc28LedReportSize> rc28_led_report(const Rc28LedState& state) {
    // Bytes after the LED byte stay zero; the report is sent at its full length all the same.
    std::array<std::uint8_t, kRc28LedReportSize> r{};
    r[0] = 0x01;
    r[1] = rc28_led_byte(state);
    return r;
}

Rc28Event rc28_connected_event(bool connected) {
    Rc28Event e;
    e.tag = Rc28Event::Tag::Connected;
    e.connected = connected;
    return e;
}

Rc28Event rc28_tune_event(std::int16_t steps) {
    Rc28Event e;
    e.tag = Rc28Event::Tag::Tune;
    e.steps = steps;
    return e;
}

Rc28Event rc28_buttons_event(const Rc28Buttons& buttons) {
    Rc28Event e;
    e.tag = Rc28Event::Tag::Buttons;
    for (int i = 0; i < 3; ++i) e.buttons[i] = buttons[i];
    return e;
}

namespace {

// The references are to the parameters of run_rc28_knob, which live until run() returns.
struct KnobThread {
    platform::Sender<Rc28Event>& knob_sender;
    platform::Receiver<Rc28LedState>& led_receiver;
    RepaintHandle& repaint;
    HidLibrary& hid;
    platform::Clock& clock;

    // Kept across reopenings, so a replugged knob shows the last wish at once.
    Rc28LedState leds{};
    Rc28Buttons last_buttons{};

    void emit(const Rc28Event& e) {
        knob_sender.send(e);  // a GUI that is gone just misses it
        repaint();
    }

    void write_leds(HidDevice& dev) {
        const auto report = rc28_led_report(leds);
        dev.write(report);  // a failed write waits for the next state
    }

    // Each open lists the HID devices; a knob plugged in is found within one pause.
    std::unique_ptr<HidDevice> search() {
        for (;;) {
            if (hid.prepare()) {
                std::string error;  // nobody is told: the knob is optional
                if (auto dev = hid.open(kRc28VendorId, kRc28ProductId, error)) return dev;
            }
            // Checked before the pause, so a closed channel found here ends the search without
            // another wait.
            if (!keep_last_wish()) return nullptr;
            clock.sleep_for(kRc28SearchPause);
        }
    }

    // Takes the LED wishes made while the knob is absent; false once the App is gone.
    bool keep_last_wish() {
        // Empties the channel, each wish replacing the one before, so that only the newest is
        // shown when a knob is opened.
        Rc28LedState wish;
        for (;;) {
            switch (led_receiver.try_recv(wish)) {
                case platform::RecvStatus::Value:
                    leds = wish;
                    break;
                case platform::RecvStatus::Empty:
                    return true;
                case platform::RecvStatus::Closed:
                    return false;
            }
        }
    }

    enum class Outcome { Lost, Ended };

    Outcome serve(HidDevice& dev) {
        std::array<std::uint8_t, kRc28InputReportSize> buf{};
        for (;;) {
            // A time-out returns 0 and falls through to the LED step, so a resting knob delays an
            // LED state by about one time-out at most.
            const int n = dev.read_timeout(buf, kRc28ReadTimeoutMs);
            if (n < 0) return Outcome::Lost;
            if (n > 0) {
                const auto size = std::min<std::size_t>(static_cast<std::size_t>(n), buf.size());
                if (auto report = parse_rc28_report(std::span(buf.data(), size))) {
                    if (report->tune) emit(rc28_tune_event(*report->tune));
                    // Compared with the last state sent, so a report that only carries a turn
                    // sends no button event.
                    if (report->buttons != last_buttons) {
                        last_buttons = report->buttons;
                        emit(rc28_buttons_event(last_buttons));
                    }
                }
            }
            // One LED state a turn keeps the knob's output pipe paced.
            Rc28LedState wish;
            switch (led_receiver.try_recv(wish)) {
                case platform::RecvStatus::Value:
                    leds = wish;
                    write_leds(dev);
                    break;
                case platform::RecvStatus::Empty:
                    break;
                case platform::RecvStatus::Closed:
                    return Outcome::Ended;
            }
        }
    }

    void run() {
        for (;;) {
            auto dev = search();
            if (!dev) return;
            emit(rc28_connected_event(true));
            // Brings a newly opened knob to the kept state, as serve() writes only when a new wish
            // arrives.
            write_leds(*dev);
            if (serve(*dev) == Outcome::Ended) {
                // No Connected(false) is sent on this path; that event stands for a lost knob, not
                // for the end of the run.
                dev->close();
                return;
            }
            emit(rc28_connected_event(false));
            clock.sleep_for(1s);
            dev->close();
        }
    }
};

}  // namespace

void run_rc28_knob(platform::Sender<Rc28Event> knob_sender, platform::Receiver<Rc28LedState> led_receiver,
                   RepaintHandle repaint, HidLibrary& hid, platform::Clock& clock) {
    KnobThread t{knob_sender, led_receiver, repaint, hid, clock};
    t.run();
}

}  // namespace quorvan
