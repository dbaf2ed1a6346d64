/*
 * Connects to a remote bridge and runs the CI-V engine over that stream on the calling thread.
 * run_tcp_client_link parses the address, repeats connect_once until it succeeds or a stop is
 * asked, then hands the descriptor to a TcpEngine. Each full turn carries out at most one command,
 * runs the due polls, reads one block and passes the decoded events to the GUI and the virtual
 * ports before it sleeps. The engine borrows the descriptor and the parameters, so both must
 * outlive it; the lifetime token is released after them.
 */
#include "comm_network/tcp_client_link.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "comm/command_encoding.hpp"
#include "comm/connection.hpp"
#include "comm/poll_core.hpp"
#include "comm/reply_parser.hpp"
#include "comm/virtual_com.hpp"
#include "comm_network/socket.hpp"
#include "platform/console.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"
#include "platform/thread_priority.hpp"
#include "platform/wait_ready.hpp"

namespace quorvan {

using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;

namespace {

constexpr auto kConnectTimeout = 2s;
constexpr auto kRetryPause = 1500ms;
// Long waits are cut into slices so that a disconnect is seen soon.
constexpr auto kStopCheck = 100ms;
constexpr std::size_t kReadBlock = 1024;

std::optional<std::uint16_t> parse_port(std::string_view digits) {
    return platform::parse_unsigned_decimal<std::uint16_t>(digits, platform::LeadingPlus::Refused);
}

enum class ConnectResult { Connected, Failed, Stopped };

// One attempt, bounded by the 2 s time-out; stop_flag is looked at between slices.
ConnectResult connect_once(const SocketAddress& addr, const StopFlag& stop, Socket& sock) {
    // Also drops the descriptor of an earlier attempt; a retry starts on a fresh socket.
    sock.close();
    sock.fd = ::socket(addr.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock.fd < 0) return ConnectResult::Failed;
    if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr.storage), addr.length) == 0)
        return ConnectResult::Connected;
    // A non-blocking connect that cannot finish at once reports EINPROGRESS; its outcome is then
    // awaited by polling for writability.
    if (errno != EINPROGRESS) return ConnectResult::Failed;
    const auto end = std::chrono::steady_clock::now() + kConnectTimeout;
    while (std::chrono::steady_clock::now() < end) {
        if (stop_requested(stop)) return ConnectResult::Stopped;
        pollfd p{sock.fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kStopCheck).count()));
        if (n < 0 && errno != EINTR) return ConnectResult::Failed;
        if (n > 0) {
            // Writable means finished, not successful: a refused connection also wakes the poll,
            // and only SO_ERROR tells the two apart.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            return err == 0 ? ConnectResult::Connected : ConnectResult::Failed;
        }
    }
    return ConnectResult::Failed;
}

class TcpEngine {
public:
    TcpEngine(LinkParams& params, const LinkToken& lifetime, platform::Clock& clock, int fd)
        : params_(params),
          clock_(clock),
          fd_(fd),
          core_(params.civ_address, clock.now(), {true, true}),
          block_(kReadBlock, 0),
          notice_(params.command_receiver) {
        // Each port thread holds the token until it has released its port, so the link's own reset
        // need not be the last one.
        proxies_ = spawn_proxy_ports(params_, lifetime, clock_);
    }

    // Runs turns until the link is to end.
    void run() {
        while (turn()) {
        }
        release_transmitter();
        proxies_.clear();
    }

private:
    EngineState& state() { return core_.state(); }
    void emit(RadioEvent ev) { emit_radio_event(std::move(ev), params_.event_sender, params_.repaint, proxies_, shown_); }
    MeterReadingsShown shown_;

    bool send(std::span<const std::uint8_t> bytes) { return send_all(fd_, bytes, write_error_); }

    // Its false result lets `send(...) || command_write_failed()` both report the failure and end
    // the link.
    bool command_write_failed() {
        platform::console_err("⚠️ [Client] Erreur d'écriture TCP : " + write_error_ + "\n");
        return false;
    }

    // False when the link is to end.
    bool turn() {
        if (stop_requested(params_.stop_flag)) return false;
        const auto now = clock_.now();

        core_.queue().intake(params_.command_receiver);
        // One command a turn keeps polls and reads going between the commands of a full queue.
        if (auto cmd = core_.queue().next_ready(now)) {
            if (cmd->tag == Tag::Shutdown) return false;
            if (!carry_out(*cmd, now)) return false;
            // Read afresh, since the pauses inside a command can make `now` stale by then.
            core_.queue().mark_carried_out(clock_.now());
        }

        const auto writer = [this](std::span<const std::uint8_t> f) {
            (void)send(f);  // a broken stream shows up on the next read
        };
        if (core_.run_polls(now, true, writer).watchdog_fired) {
            platform::console_out(kClientWatchdogLine);
            emit(RadioEvent::status(kPowerOffStatus));
        }

        const ssize_t n = ::recv(fd_, block_.data(), block_.size(), MSG_DONTWAIT);
        if (n > 0) {
            // Kept across turns: a frame may arrive split over several reads.
            rx_.insert(rx_.end(), block_.begin(), block_.begin() + n);
        } else if (n == 0 || errno == ECONNRESET || errno == ESHUTDOWN || errno == EPIPE) {
            // A server that quits with bytes still unread resets the stream instead of closing it.
            server_gone_ = true;
            platform::console_err("⚠️ [Client] Connexion interrompue par le serveur.\n");
            return false;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            platform::console_err("⚠️ [Client] Erreur de lecture TCP : " + platform::last_os_error_text() + "\n");
            // Keeps release_transmitter from writing to a stream that is known to be broken.
            server_gone_ = true;
            return false;
        }

        if (core_.drain_frames(rx_, now, events_)) platform::console_out(kClientActiveLine);
        for (RadioEvent& ev : events_) emit(std::move(ev));
        events_.clear();
        wait_for_work();
        return true;
    }

    // Sleeps until the server sends, a command arrives or the next poll,
    // probe or dispatch is due; a closed or broken stream wakes it as well.
    void wait_for_work() {
        const auto now = clock_.now();
        // The stop flag is looked at once a turn, so the wait is capped at 100 ms: with a poll due
        // in 400 ms it ends after 100, with one due in 30 ms after 30.
        auto timeout = std::min<platform::Duration>(platform::elapsed_since(core_.next_due(now, true), now), kStopCheck);
        if (notice_.fd() < 0) timeout = std::min(timeout, platform::kNoticeFallbackSlice);
        // A negative descriptor is skipped by poll, so the stream is watched even without a
        // notice.
        pollfd fds[2] = {{notice_.fd(), POLLIN, 0}, {fd_, POLLIN, 0}};
        // Cleared once it has fired; left readable, it would end each later wait at once.
        if (platform::wait_ready(fds, timeout, clock_) > 0 && (fds[0].revents & POLLIN)) notice_.clear();
    }

    // False when the command's last frame could not be sent.
    bool carry_out(const RadioCommand& cmd, platform::SteadyTime now) {
        if (cmd.tag == Tag::SetPower) {
            if (cmd.value & 1) {
                core_.start_waking(now);
                return send(wake_up_bytes(params_.civ_address)) || command_write_failed();
            }
            emit(RadioEvent::status(kPowerOffStatus));
            state().radio_active = false;
            return send(power_off_frame(params_.civ_address)) || command_write_failed();
        }
        const auto writes = encode_command(cmd, state());
        // With two writes, a failure at i = 0 is passed over and one at i = 1 ends the link; no
        // writes at all count as success.
        for (std::size_t i = 0; i < writes.size(); ++i) {
            // The pause holds up the whole turn: no poll goes out and nothing is read in between,
            // so the command's frames stay together.
            if (writes[i].pause_before > platform::Duration::zero()) clock_.sleep_for(writes[i].pause_before);
            // Only the last frame of a command counts; the first of a pair may be lost.
            if (!send(writes[i].bytes) && i + 1 == writes.size()) return command_write_failed();
        }
        return true;
    }

    // The radio must never stay keyed once the link is gone.
    void release_transmitter() {
        // Commands still in the channel enter the queue before must_release_ptt is asked.
        core_.queue().intake(params_.command_receiver);
        // A failed command write does not set server_gone_, so the release is still tried then.
        if (server_gone_ || !core_.must_release_ptt()) return;
        (void)send(ptt_off_frame(params_.civ_address));
        state().transmitting_flag = false;
    }

    LinkParams& params_;
    platform::Clock& clock_;
    int fd_;
    LinkCore core_;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> rx_;
    std::vector<RadioEvent> events_;  // of one turn's frames, reused
    std::vector<platform::Sender<RadioEvent>> proxies_;
    std::string write_error_;
    bool server_gone_ = false;
    const platform::ChannelNotice notice_;
};

// Also runs after a wanted stop of an established link, and when the address did not parse.
void end_with_lost_link(LinkParams& params) {
    // The GUI only: the virtual ports keep answering from their cache.
    (void)params.event_sender.send(RadioEvent::status(std::string(kServerLostStatus)));
    params.repaint();
    platform::console_out("🔴 Client TCP arrêté.\n");
}

}  // namespace

// Host and port are split at "]:" for IPv6, whose address has colons of its own, and at the last
// colon for IPv4. "[::1]:4000" gives "::1" and 4000; a bare "::1:4000" takes the IPv4 path, where
// "::1" is refused.
std::optional<SocketAddress> parse_socket_address(std::string_view text) {
    SocketAddress out;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        const std::string host(text.substr(1, close - 1));
        const auto port = parse_port(text.substr(close + 2));
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        if (!port || inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1) return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(*port);
        out.length = sizeof *v6;
        return out;
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string host(text.substr(0, colon));
    const auto port = parse_port(text.substr(colon + 1));
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (!port || inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) return std::nullopt;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(*port);
    out.length = sizeof *v4;
    return out;
}

void run_tcp_client_link(LinkParams params, platform::Clock& clock) {
    // Taken out before the block so that it outlives everything the block destroys.
    LinkToken lifetime = std::move(params.lifetime);
    {
        // Owns the virtual ports when the caller gave no connection.
        std::optional<Connection> own;
        if (!params.connection) params.connection = &own.emplace(params.stop_flag);
        // Declared after `own` and so destroyed before it: `own` must outlive the pointer to it.
        LinkParams owned = std::move(params);
        platform::raise_thread_priority();
        // An IPv6 endpoint needs its brackets already, as only the port is appended here.
        const std::string server = owned.endpoint + ":" + std::to_string(owned.tcp_port);
        platform::console_out("⏳ Connexion en cours vers le serveur " + server + "...\n");

        const auto address = parse_socket_address(server);
        if (!address) {
            end_with_lost_link(owned);
        } else {
            Socket sock;
            bool connected = false;
            // Retries without limit, but only until the first success; a stream lost later ends
            // the link.
            while (!connected && !stop_requested(owned.stop_flag)) {
                const auto r = connect_once(*address, owned.stop_flag, sock);
                if (r == ConnectResult::Connected) {
                    connected = true;
                } else if (r == ConnectResult::Failed) {
                    sock.close();
                    // The pause of 1500 ms is slept in 15 slices of 100 ms, so a stop is seen
                    // within one slice.
                    for (auto waited = 0ms; waited < kRetryPause && !stop_requested(owned.stop_flag);
                         waited += kStopCheck)
                        clock.sleep_for(kStopCheck);
                }
            }
            // Stopped before any link existed: nothing to report.
            if (connected) {
                const int one = 1;
                ::setsockopt(sock.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ::fcntl(sock.fd, F_SETFL, ::fcntl(sock.fd, F_GETFL) | O_NONBLOCK);
                platform::console_out("🟢 Liaison TCP brute établie vers : " + server + "\n");
                owned.repaint();
                {
                    TcpEngine engine(owned, lifetime, clock, sock.fd);
                    engine.run();
                }
                end_with_lost_link(owned);
                sock.close();
            }
        }
    }
    // Dropped last: a following connect waits for this to know the socket is gone.
    lifetime.reset();
}

}  // namespace quorvan
