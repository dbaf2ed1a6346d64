#include "comm/serial_link.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "comm/command_encoding.hpp"
#include "comm/connection.hpp"
#include "comm/poll_core.hpp"
#include "comm/reply_parser.hpp"
#include "comm/virtual_com.hpp"
#include "platform/console.hpp"
#include "platform/serial_port.hpp"
#include "platform/thread_priority.hpp"
#include "platform/wait_ready.hpp"

namespace quorvan {

using namespace std::chrono_literals;
using platform::elapsed_since;
using Tag = RadioCommand::Tag;

namespace {

constexpr std::size_t kReadBlock = 1024;
// An idle wait is cut here so that stop_flag is seen soon.
constexpr auto kStopCheck = 100ms;

class SerialEngine {
public:
    SerialEngine(LinkParams& params, const LinkToken& lifetime, platform::Clock& clock)
        : params_(params),
          clock_(clock),
          start_(clock.now()),
          core_(params.civ_address, start_, {false, false}),
          last_open_attempt_(start_ - 5s),
          block_(kReadBlock, 0),
          notice_(params.command_receiver) {
        proxies_ = spawn_proxy_ports(params_, lifetime, clock_);
    }

    void run() {
        if (!stop_requested(params_.stop_flag)) {
            while (turn() && !stop_requested(params_.stop_flag)) {
            }
        }
        release_transmitter();
        proxies_.clear();
        port_.reset();
    }

private:
    EngineState& state() { return core_.state(); }

    void emit(RadioEvent ev) { emit_radio_event(std::move(ev), params_.event_sender, params_.repaint, proxies_, shown_); }
    MeterReadingsShown shown_;

    void write(std::span<const std::uint8_t> bytes) {
        if (port_) (void)port_->write(bytes);
    }

    // A missing port is retried silently; one somebody else holds (a second
    // copy of the program on the same radio) is reported once, so the user
    // learns why the radio does not answer.
    bool open_port() {
        platform::SerialOpenError why;
        port_ = platform::SerialPort::open(params_.endpoint, params_.baud_rate, &why);
        const bool busy = !port_ && why.busy;
        if (busy && !busy_reported_) {
            const std::string text = busy_port_status(params_.endpoint, why.text);
            platform::console_out("⚠️ " + text + "\n");
            emit(RadioEvent::status(text));
        }
        busy_reported_ = busy;
        return port_.has_value();
    }

    // False once Shutdown was carried out.
    bool turn() {
        const auto now = clock_.now();
        EngineState& st = state();

        if (!port_ && elapsed_since(now, last_open_attempt_) >= (st.waking ? 500ms : 2s)) {
            if (open_port()) {
                platform::console_out("🟢 Port série physique local " + params_.endpoint + " ouvert.\n");
                st.last_accepted_frame = now;
                if (!st.waking) st.radio_active = false;
            }
            last_open_attempt_ = now;
        }

        if (port_ && st.waking && !wake_sent_) {
            platform::console_out("⚡ Transmission locale du signal de réveil (150 x 0xFE)...\n");
            clock_.sleep_for(350ms);
            (void)port_->write(wake_up_bytes(params_.civ_address));
            (void)port_->flush();
            wake_sent_ = true;
        }

        core_.queue().intake(params_.command_receiver);
        if (auto cmd = core_.queue().next_ready(now)) {
            if (cmd->tag == Tag::Shutdown) return false;
            carry_out(*cmd, now);
            core_.queue().mark_carried_out(clock_.now());
        }

        const auto writer = [this](std::span<const std::uint8_t> f) { write(f); };
        const PollTurn polled = core_.run_polls(now, port_.has_value(), writer);
        if (polled.watchdog_fired) {
            platform::console_out(kSerialWatchdogLine);
            emit(RadioEvent::status(kPowerOffStatus));
        }

        if (port_) {
            const platform::ReadResult r = port_->read(block_, 0);
            if (r.status == platform::ReadStatus::Data) {
                rx_.insert(rx_.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(r.count));
            } else if (r.status == platform::ReadStatus::Error) {
                platform::console_out("⚠️ Erreur d'I/O détectée sur le port série local : " + r.error + "\n");
                port_.reset();
                if (!polled.in_waking_window) emit(RadioEvent::status("Liaison série suspendue : " + r.error));
                st.radio_active = false;
            }
        }

        if (core_.drain_frames(rx_, now, events_)) platform::console_out(kSerialActiveLine);
        for (RadioEvent& ev : events_) emit(std::move(ev));
        events_.clear();
        wait_for_work();
        return true;
    }

    // Sleeps until the radio sends, a command arrives, or the next poll, probe,
    // dispatch or reopen is due.
    void wait_for_work() {
        const auto now = clock_.now();
        const EngineState& st = state();
        auto due = core_.next_due(now, port_.has_value());
        if (!port_) due = std::min(due, last_open_attempt_ + (st.waking ? 500ms : 2s));
        if (port_ && st.waking && !wake_sent_) due = now;
        auto timeout = std::min<platform::Duration>(platform::elapsed_since(due, now), kStopCheck);
        if (notice_.fd() < 0) timeout = std::min(timeout, platform::kNoticeFallbackSlice);
        pollfd fds[2] = {{notice_.fd(), POLLIN, 0}, {port_ ? port_->fd() : -1, POLLIN, 0}};
        // A negative descriptor is skipped by poll.
        if (platform::wait_ready(fds, timeout, clock_) > 0 && (fds[0].revents & POLLIN)) notice_.clear();
    }

    void carry_out(const RadioCommand& cmd, platform::SteadyTime now) {
        EngineState& st = state();
        if (cmd.tag == Tag::SetPower) {
            if (cmd.value & 1) {
                // The wake-up itself goes out at the start of the next turn.
                core_.start_waking(now);
                wake_sent_ = false;
                if (!port_) (void)open_port();
            } else {
                if (port_) {
                    (void)port_->write(power_off_frame(params_.civ_address));
                    (void)port_->flush();
                }
                emit(RadioEvent::status(kPowerOffStatus));
                st.radio_active = false;
            }
            return;
        }
        if (!port_) {
            // Without a port only the state that later commands build on is kept.
            switch (cmd.tag) {
                case Tag::SetMode:
                case Tag::SetDataMode:
                case Tag::SetPtt:
                case Tag::SetScope:
                    (void)encode_command(cmd, st);
                    break;
                default:
                    break;
            }
            return;
        }
        for (const CivWrite& w : encode_command(cmd, st)) {
            if (w.pause_before > platform::Duration::zero()) clock_.sleep_for(w.pause_before);
            write(w.bytes);
        }
    }

    // The radio must never stay keyed once the link is gone.
    void release_transmitter() {
        core_.queue().intake(params_.command_receiver);
        if (!port_ || !core_.must_release_ptt()) return;
        (void)port_->write(ptt_off_frame(params_.civ_address));
        (void)port_->flush();
        state().transmitting_flag = false;
    }

    LinkParams& params_;
    platform::Clock& clock_;
    const platform::SteadyTime start_;
    LinkCore core_;
    std::optional<platform::SerialPort> port_;
    platform::SteadyTime last_open_attempt_;
    bool wake_sent_ = false;
    bool busy_reported_ = false;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> rx_;
    std::vector<RadioEvent> events_;  // of one turn's frames, reused
    std::vector<platform::Sender<RadioEvent>> proxies_;
    const platform::ChannelNotice notice_;
};

}  // namespace

std::string busy_port_status(const std::string& endpoint, const std::string& error) {
    return "Port série local " + endpoint + " occupé : " + error;
}

void run_serial_link(LinkParams params, platform::Clock& clock) {
    LinkToken lifetime = std::move(params.lifetime);
    {
        // Owns the virtual ports when the caller gave no connection.
        std::optional<Connection> own;
        if (!params.connection) params.connection = &own.emplace(params.stop_flag);
        LinkParams owned = std::move(params);
        // Pinning fails on machines with fewer processors; the link runs on regardless.
        (void)platform::pin_thread_to_processor(kLinkProcessor);
        platform::raise_thread_priority();
        SerialEngine engine(owned, lifetime, clock);
        engine.run();
    }
    // Dropped last: a following connect waits for this to know the port is free.
    lifetime.reset();
}

}  // namespace quorvan
