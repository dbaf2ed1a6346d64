#pragma once
// A simulated IC-7300 on a pseudo-terminal, for tests that drive the program
// through a real serial port. The program under test opens `port_path()`, a
// stable symlink to the current pty; the radio answers CI-V reads, applies sets,
// records every frame it receives with its arrival time, and can be switched
// off, unplugged and plugged in again.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/pty.hpp"

namespace quorvan::sim {

struct SimRadioOptions {
    std::uint8_t address = 0x94;
    // The controller it hears and answers (some programs speak as E1).
    std::uint8_t controller = 0xE0;
    std::uint64_t frequency = 14'074'000;  // VFO A, selected at start
    std::uint8_t mode = 1;  // Usb
    std::uint8_t filter = 1;
    std::uint64_t frequency_b = 7'000'000;  // VFO B: USB, filter 1
    bool powered = true;
    // A powered-off radio comes on when it hears 18 01, as the real one does.
    bool wake_on_power_on = true;
    // The reader runs ahead of every ordinary thread (when allowed), as a
    // radio's own serial chip reads whatever the machine is doing: a
    // program drawing on the reader's processor then does not delay when
    // its frames are seen to arrive.
    bool realtime_reader = false;
};

// How an armed fault spoils the radio's next reply.
enum class ReplyFault {
    CutShort,       // the second half of its data lost, the end mark kept
    GarbageBefore,  // stray bytes, an end mark and a lone FE among them, ahead of it
    WrongAddress,   // sent from 0x98, another radio on the bus
    NoEnd,          // its end mark lost
    Refusal,        // FA instead of the answer
    BadDigits,      // every data byte's high nibble above 9
};

struct ReceivedFrame {
    platform::SteadyTime at;  // steady clock, when the radio read it
    std::uint64_t read_index = 0;  // frames that came in one read share it
    std::size_t extra_preamble = 0;  // FE bytes ahead of the frame (a wake-up has 150)
    std::vector<std::uint8_t> bytes;  // FE FE dst src ... FD
    bool unanswered = false;  // heard while silent

    // The bytes after FE FE dst src, without the FD.
    std::vector<std::uint8_t> body() const;
};

class SimRadio {
public:
    explicit SimRadio(SimRadioOptions options = {});
    ~SimRadio();
    SimRadio(const SimRadio&) = delete;
    SimRadio& operator=(const SimRadio&) = delete;

    // The name to give the program under test; it survives a replug.
    const std::string& port_path() const { return link_path_; }

    // Off: records frames but answers and applies nothing (but a wake-up).
    void set_powered(bool on);
    bool powered() const;

    // Closes the pty: the program's port hangs up.
    void pull_cable();
    // A new pty behind the same `port_path()`.
    void replug();
    bool plugged() const;

    // Pulls the cable, waits `gap`, and plugs a new pty in behind the same name.
    void pull_and_replug(platform::Duration gap);

    // The next answer or report whose body (after FE FE dst src) starts with
    // `to` goes out spoiled by `fault`, the bytes after `to` counting as its
    // data (after the command byte when `to` is empty); later ones are whole.
    void spoil_next_reply(ReplyFault fault, std::vector<std::uint8_t> to = {});
    bool reply_fault_armed() const;
    // Hears and records frames but answers none (nor wakes) until `d` has
    // passed on `clock`, which must outlive the silence.
    void fall_silent_for(platform::Duration d, const platform::Clock& clock = platform::system_clock());
    bool silent() const;

    std::vector<ReceivedFrame> frames() const;
    // Every byte written to the radio so far is read and recorded: the
    // program's writes reach the log only after this thread's next read.
    bool heard_all() const;
    // Frames whose body starts with `prefix` (e.g. {0x15, 0x01}).
    std::vector<ReceivedFrame> frames_with_body(const std::vector<std::uint8_t>& prefix) const;
    std::size_t count_with_body(const std::vector<std::uint8_t>& prefix) const;
    void clear_frames();

    // The selected VFO's.
    std::uint64_t frequency() const;
    std::uint8_t mode() const;
    std::uint8_t filter() const;
    bool data_mode() const;
    // VFO 0 (A) or 1 (B), selected or not.
    std::uint64_t frequency_of(int vfo) const;
    std::uint8_t mode_of(int vfo) const;
    bool data_mode_of(int vfo) const;
    int selected_vfo() const;
    bool split() const;
    bool ptt() const;
    bool tuner() const;
    std::uint8_t level(std::uint8_t sub) const;  // 14 xx levels

    // The operator turns the dial; with `report` the radio sends it unasked (00 to 00).
    void set_frequency(std::uint64_t hz, bool report = false);
    // The operator picks a mode; with `report` the radio sends it unasked (01 to 00).
    void set_mode(std::uint8_t mode, std::uint8_t filter, bool report = false);
    // The operator keys the radio (its own PTT, a foot switch) or lets go: the
    // TX-state read 1C 00 answers it from now on.
    void set_ptt(bool on);
    // The operator presses a 16 `sub` button (02 the preamplifier: 0 off, 1
    // AMP1, 2 AMP2): its read answers `value` from now on.
    void set_switch(std::uint8_t sub, std::uint8_t value);
    // What the radio answers to the meter read 15 `id` from now on; until set,
    // 01 reads 120 and the others 64 while transmitting, else 0.
    void set_meter(std::uint8_t id, std::uint8_t value);
    // Bytes straight to the program, as if the radio sent them.
    void send_raw(const std::vector<std::uint8_t>& bytes);

    // The scope's sweeps, sent as the radio does while its scope and the
    // scope's data output are on: `per_second` sweeps, each 11 frames (the
    // first with the centre and the span, then 9 x 50 + 25 points). Sweep k
    // carries `points(k)` (475 bytes, none above 0xA0 as on the radio).
    using SweepPattern = std::function<std::vector<std::uint8_t>(std::uint64_t k)>;
    void stream_sweeps(double per_second, SweepPattern points);
    void stop_sweeps();
    std::uint64_t sweeps_sent() const { return sweeps_sent_; }
    // The next streamed sweep's sixth frame (its division 06) goes out spoiled.
    void spoil_next_sweep(ReplyFault fault);
    bool sweep_fault_armed() const;
    // The number k of the last sweep a fault spoiled.
    std::optional<std::uint64_t> spoiled_sweep() const;
    bool scope_streaming() const;
    // One sweep's 11 frames, as bytes on the line.
    std::vector<std::uint8_t> sweep_bytes(const std::vector<std::uint8_t>& points) const;

    // testsupport::poll_until every 5 ms, under the name some tests still use.
    static bool wait_until(const std::function<bool()>& condition, platform::Duration timeout);

private:
    void run();
    void take_bytes(const std::uint8_t* data, std::size_t n, platform::SteadyTime at,
                    std::vector<std::uint8_t>& replies);
    void answer(const ReceivedFrame& frame, std::vector<std::uint8_t>& replies);
    void reply(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> body,
               const std::vector<std::uint8_t>& data = {}) const;
    void write_master(const std::vector<std::uint8_t>& bytes);
    void point_link_at(const std::string& slave);
    std::vector<std::uint8_t> next_sweep(std::uint64_t k, const std::vector<std::uint8_t>& points);
    void spoil_if_armed(std::vector<std::uint8_t>& out, std::size_t from);  // under state_mutex_
    bool silent_locked() const;
    void spoil(ReplyFault fault, std::vector<std::uint8_t>& out, std::size_t from, std::size_t data_from) const;

    SimRadioOptions options_;
    std::string dir_;
    std::string link_path_;

    mutable std::mutex io_mutex_;  // the pty
    bool reading_ = false;  // bytes read and not yet recorded; under io_mutex_
    platform::PtyPair pty_;
    bool plugged_ = true;

    mutable std::mutex state_mutex_;
    std::vector<std::uint8_t> rx_;
    std::vector<ReceivedFrame> frames_;
    std::uint64_t reads_ = 0;
    bool powered_;
    struct Vfo {
        std::uint64_t frequency;
        std::uint8_t mode, filter;
        bool data = false;
    };
    std::array<Vfo, 2> vfos_;
    Vfo& current() { return vfos_[vfo_b_ ? 1 : 0]; }
    const Vfo& current() const { return vfos_[vfo_b_ ? 1 : 0]; }
    bool ptt_ = false, split_ = false, tuner_ = false, vfo_b_ = false;
    std::uint8_t attenuator_ = 0;
    std::uint32_t half_span_ = 50'000;
    std::array<std::uint8_t, 256> levels_{};    // 14 xx
    std::array<std::uint8_t, 256> switches_{};  // 16 xx
    std::uint8_t usb_rx_ = 128, usb_tx_ = 128;
    std::array<std::optional<std::uint8_t>, 256> meters_{};  // 15 xx, as set by the test

    bool scope_on_ = false, scope_output_ = false;  // 27 10, 27 11

    struct ArmedFault {
        ReplyFault fault;
        std::vector<std::uint8_t> to;
    };
    std::optional<ArmedFault> reply_fault_;
    std::optional<ReplyFault> sweep_fault_;
    std::optional<std::uint64_t> spoiled_sweep_;
    const platform::Clock* silence_clock_ = nullptr;
    platform::SteadyTime silent_until_{};

    std::atomic<bool> running_{true};
    std::thread thread_;

    std::mutex sweep_mutex_;
    std::condition_variable sweep_stop_;
    bool sweeping_ = false;
    std::atomic<std::uint64_t> sweeps_sent_{0};
    std::thread sweep_thread_;
};

}  // namespace quorvan::sim
