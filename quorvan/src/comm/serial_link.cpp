#include "comm/serial_link.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "comm/command_encoding.hpp"
#include "comm/poll_core.hpp"
#include "comm/reply_parser.hpp"
#include "comm/virtual_com.hpp"
#include "platform/serial_port.hpp"
#include "platform/thread_priority.hpp"

namespace quorvan {

using namespace std::chrono_literals;
using platform::elapsed_since;
using Tag = RadioCommand::Tag;

namespace {

constexpr int kLinkProcessor = 2;
constexpr std::size_t kReadBlock = 1024;

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

class SerialEngine {
public:
    SerialEngine(LinkParams& params, const LinkToken& lifetime, platform::Clock& clock)
        : params_(params),
          clock_(clock),
          start_(clock.now()),
          core_(params.civ_address, start_, {false, false, kSerialWatchdogLine}),
          last_open_attempt_(start_ - 5s),
          block_(kReadBlock, 0) {
        proxies_ = spawn_proxy_ports(params_, lifetime);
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

    void emit(RadioEvent ev) { emit_radio_event(std::move(ev), params_.event_sender, params_.repaint, proxies_); }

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
            std::printf("⚠️ %s\n", text.c_str());
            std::fflush(stdout);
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
                std::printf("🟢 Port série physique local %s ouvert.\n", params_.endpoint.c_str());
                std::fflush(stdout);
                st.last_accepted_frame = now;
                if (!st.waking) st.radio_active = false;
            }
            last_open_attempt_ = now;
        }

        if (port_ && st.waking && !wake_sent_) {
            say("⚡ Transmission locale du signal de réveil (150 x 0xFE)...\n");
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
        const auto sink = [this](RadioEvent ev) { emit(std::move(ev)); };
        const bool in_waking_window = core_.run_polls(now, port_.has_value(), writer, sink);

        auto pause = 2ms;
        if (port_) {
            const platform::ReadResult r = port_->read(block_, 1);
            if (r.status == platform::ReadStatus::Data) {
                rx_.insert(rx_.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(r.count));
                pause = 1ms;
            } else if (r.status == platform::ReadStatus::Error) {
                std::printf("⚠️ Erreur d'I/O détectée sur le port série local : %s\n", r.error.c_str());
                std::fflush(stdout);
                port_.reset();
                if (!in_waking_window) emit(RadioEvent::status("Liaison série suspendue : " + r.error));
                st.radio_active = false;
            }
        }

        core_.drain_frames(rx_, now, kSerialActiveLine, sink);
        clock_.sleep_for(pause);
        return true;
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
    std::vector<platform::Sender<RadioEvent>> proxies_;
};

}  // namespace

std::string busy_port_status(const std::string& endpoint, const std::string& error) {
    return "Port série local " + endpoint + " occupé : " + error;
}

void run_serial_link(LinkParams params, platform::Clock& clock) {
    LinkToken lifetime = std::move(params.lifetime);
    {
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
