/*
 * Lends the radio's serial port to network clients, one at a time, by copying raw bytes both ways.
 * run_tcp_serial_bridge listens and checks each peer against the allow list; serve_client opens
 * the port, runs relay until the client is done, then unkeys the radio. The port is held only
 * while a client is served, and relay tries to reopen it when it is lost. All of this runs on the
 * calling thread, so a second client waits in the listen queue until the first has gone. Separate
 * helpers find this machine's own address by asking the routing table.
 */
#include "comm_network/tcp_serial_bridge.hpp"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/poll_core.hpp"
#include "comm_network/socket.hpp"
#include "platform/console.hpp"
#include "platform/os_error.hpp"
#include "platform/serial_port.hpp"
#include "platform/wait_ready.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;

// An idle relay, and a listener with no stop notice, look at stop_flag this often.
constexpr auto kStopCheck = 100ms;
// A listener with a stop notice sleeps until a client or the stop comes; this
// only bounds one poll.
constexpr auto kAcceptWait = 60s;


// Accept errors after which the listening socket is still good: Linux reports
// a pending connection's network errors through accept, and running out of
// descriptors or buffers passes.
bool transient_accept_error(int e) {
    switch (e) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // On Linux both names have the same value, and a repeated case label would not compile.
        case EWOULDBLOCK:
#endif
        case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
        case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EMFILE: case ENFILE:
        case ENOBUFS: case ENOMEM: case ETIMEDOUT:
            return true;
        // Anything else ends the accept loop and with it the bridge.
        default:
            return false;
    }
}

const char* const kTag = "[Pont TCP-Série]";

// Returns when the client has gone, on a socket error or on stop_flag; `port`
// is whatever is open by then.
void relay(int client, const std::string& peer, const std::string& endpoint, std::uint32_t baud_rate,
           const StopFlag& stop_flag, std::optional<platform::SerialPort>& port, platform::Clock& clock) {
    std::string error;
    // Backdated beyond the 2 s retry gap, so a port that failed to open in serve_client is tried
    // again on the first pass.
    auto last_attempt = clock.now() - 5s;
    // Silence is counted from the start of the relay, so a client that connects and sends nothing
    // is also dropped after kBridgeClientSilence.
    auto last_heard = clock.now();
    std::uint8_t from_net[4096];
    std::uint8_t from_port[4096];

    for (;;) {
        if (stop_requested(stop_flag)) return;
        // Set when this pass wrote to the radio or reopened the port; the pass then skips the
        // sleep at the end and looks for more at once.
        bool active = false;
        if (!port && clock.now() - last_attempt >= 2s) {
            port = platform::SerialPort::open(endpoint, baud_rate);
            if (port) {
                platform::console_out(std::string("🟢 ") + kTag + " Port série physique " + endpoint + " réouvert avec succès.\n");
                active = true;
            }
            // Taken after the attempt, failed or not, so a slow open does not eat into the 2 s gap
            // before the next.
            last_attempt = clock.now();
        }

        const ssize_t n = ::recv(client, from_net, sizeof from_net, MSG_DONTWAIT);
        // recv gives 0 when the peer has closed its sending side.
        if (n == 0 || (n < 0 && (errno == ESHUTDOWN))) {
            platform::console_out(std::string("👤 ") + kTag + " Client déconnecté (EOF) : " + peer + "\n");
            return;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            platform::console_err(std::string("⚠️ ") + kTag + " Erreur de lecture réseau : " + platform::last_os_error_text() +
                     "\n");
            return;
        }
        if (n > 0) {
            // Only bytes from the client count as life; what the radio sends to it does not push
            // the limit back.
            last_heard = clock.now();
        } else if (platform::elapsed_since(clock.now(), last_heard) >= kBridgeClientSilence) {
            // Gone without a word (a dropped Wi-Fi, a sleeping laptop): ended as a closed client is.
            platform::console_err(std::string("⚠️ ") + kTag + " Client muet depuis " +
                                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kBridgeClientSilence).count()) +
                                  " s, déconnexion : " + peer + "\n");
            return;
        }
        if (n > 0) {
            // The bytes are dropped, not kept: a port reopened later gets no stale commands.
            if (!port) continue;  // no radio to take them
            // Cleared so that a failed write that sets no errno is reported as EIO and not as some
            // older error.
            errno = 0;
            if (!port->write({from_net, static_cast<std::size_t>(n)})) {
                const int e = errno ? errno : EIO;
                platform::console_err(std::string("⚠️ ") + kTag + " Échec d'écriture série, libération du port : " +
                         platform::os_error_text(e) + "\n");
                // The client stays connected; the reopen at the top of the loop takes over, at
                // most every 2 s.
                port.reset();
                continue;
            }
            active = true;
        }

        if (port) {
            const auto r = port->read(from_port, 0);
            if (r.status == platform::ReadStatus::Data && r.count > 0) {
                // A full send buffer fails here as well, so a client that stops reading is dropped
                // instead of stalling the relay.
                if (!send_all(client, {from_port, r.count}, error)) {
                    platform::console_err(std::string("⚠️ ") + kTag + " Erreur d'écriture réseau : " + error + "\n");
                    return;
                }
                continue;  // the radio may have more at once
            }
            // Reached with a count of 0 only, which is taken as a port that has gone.
            if (r.status == platform::ReadStatus::Data) {
                platform::console_err(std::string("⚠️ ") + kTag +
                         " Port série déconnecté (EOF), passage en attente de réouverture.\n");
                port.reset();
            } else if (r.status == platform::ReadStatus::Error) {
                platform::console_err(std::string("⚠️ ") + kTag + " Erreur de lecture sur le port série, libération : " +
                         r.error + "\n");
                port.reset();
            }
        }
        if (active) continue;
        // Sleeps until the client or the radio sends (or goes), or a reopen is due.
        platform::Duration timeout = std::min<platform::Duration>(
            kStopCheck, platform::elapsed_since(last_heard + kBridgeClientSilence, clock.now()));
        // With the last attempt 1950 ms ago, 50 ms are left, and the wait ends then instead of
        // after 100.
        if (!port) timeout = std::min(timeout, platform::elapsed_since(last_attempt + 2s, clock.now()));
        // poll skips a descriptor of -1, so without a port only the client can end the wait early.
        pollfd fds[2] = {{client, POLLIN, 0}, {port ? port->fd() : -1, POLLIN, 0}};
        (void)platform::wait_ready(fds, timeout, clock);
    }
}

void serve_client(int client, const std::string& peer, const std::string& endpoint, std::uint32_t baud_rate,
                  std::uint8_t civ_address, const StopFlag& stop_flag, platform::Clock& clock) {
    std::string error;
    // A failed open does not turn the client away: relay gets the empty port and keeps trying.
    std::optional<platform::SerialPort> port = platform::SerialPort::open(endpoint, baud_rate, &error);
    if (port)
        platform::console_out(std::string("🟢 ") + kTag + " Port série physique " + endpoint + " ouvert pour le client.\n");
    else
        platform::console_err(std::string("⚠️ ") + kTag + " Impossible d'ouvrir le port série initial " + endpoint + " : " +
                 error + "\n");
    // `port` goes by reference: relay may close and reopen it, and the release below must use the
    // one open at the end.
    relay(client, peer, endpoint, baud_rate, stop_flag, port, clock);
    // The client's bytes are never parsed, so it may have left the radio
    // keyed; unkeying a radio that is not keyed is harmless.
    if (port) {
        (void)port->write(ptt_off_frame(civ_address));
        (void)port->flush();
    }
}

}  // namespace

// Brackets set an IPv6 address apart from its port, as in "[::1]:4000". `address` must not be null
// and must point to a buffer as long as its family's structure.
std::string socket_address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        sockaddr_in in{};
        // Copied into a typed local, since the generic pointer need not be aligned for reading the
        // fields.
        std::memcpy(&in, address, sizeof in);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6.sin6_port));
    }
    return "?";
}

void run_tcp_serial_bridge(std::string endpoint, StopFlag stop_flag, std::uint32_t baud_rate,
                           std::uint16_t tcp_port, std::uint8_t civ_address, LinkToken lifetime,
                           std::string allowed_clients, platform::Clock& clock, int stop_notice) {
    const std::string listen_text = "0.0.0.0:" + std::to_string(tcp_port);
    const AllowList allow = parse_allow_list(allowed_clients);
    for (const auto& piece : allow.rejected)
        platform::console_err(std::string("⚠️ ") + kTag + " Entrée ignorée dans network_allowed_clients : " + piece + "\n");
    {
        // The block around it closes the listening socket before the token is dropped below.
        Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        int fail = listener.fd < 0 ? errno : 0;
        if (!fail) {
            const int one = 1;
            // A restart right after a stop must bind again despite TIME_WAIT.
            ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_ANY);
            addr.sin_port = htons(tcp_port);
            if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
                ::listen(listener.fd, SOMAXCONN) != 0)
                fail = errno;
        }
        if (fail) {
            platform::console_err(std::string("⚠️ ") + kTag + " Impossible de démarrer sur " + listen_text + ": " +
                     platform::os_error_text(fail) + "\n");
            return;
        }
        platform::console_out(std::string("🟢 ") + kTag + " Serveur brut démarré et à l'écoute sur " + listen_text + "\n");

        // poll skips a negative stop_notice; the shorter kStopCheck wait then bounds how late a
        // stop is seen.
        pollfd waiting[2] = {{listener.fd, POLLIN, 0}, {stop_notice, POLLIN, 0}};
        while (!stop_requested(stop_flag)) {
            sockaddr_storage peer_addr{};
            socklen_t peer_len = sizeof peer_addr;
            Socket client(::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer_addr), &peer_len, SOCK_CLOEXEC));
            if (client.fd < 0) {
                const int e = errno;
                if (!transient_accept_error(e)) break;
                // Other passing errors leave the listener readable: polling it would spin.
                if (e == EAGAIN || e == EWOULDBLOCK)
                    (void)platform::wait_ready(waiting, stop_notice >= 0 ? kAcceptWait : kStopCheck, clock);
                else
                    clock.sleep_for(kStopCheck);
                continue;
            }
            const auto* peer_sa = reinterpret_cast<const sockaddr*>(&peer_addr);
            const std::string peer = socket_address_text(peer_sa);
            const auto bytes = peer_address_bytes(peer_sa);
            // Refused before the serial port is touched; an empty allow list refuses everyone.
            if (!bytes || !address_allowed(allow, *bytes)) {
                platform::console_out(std::string("👤 ") + kTag + " Client réseau refusé (hors network_allowed_clients) : " +
                         peer + "\n");
                continue;  // closed by Socket
            }
            platform::console_out(std::string("👤 ") + kTag + " Client réseau connecté : " + peer + "\n");
            const int one = 1;
            ::setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            set_dead_peer_detection(client.fd);
            ::fcntl(client.fd, F_SETFL, ::fcntl(client.fd, F_GETFL) | O_NONBLOCK);
            // Blocks until this client is done; stop_flag is passed on so that a stop reaches it
            // there.
            serve_client(client.fd, peer, endpoint, baud_rate, civ_address, stop_flag, clock);
            platform::console_out(std::string("🔴 ") + kTag +
                     " Déconnexion du client réseau et libération définitive du port série.\n");
        }
        platform::console_out(std::string("🔴 ") + kTag + " Serveur arrêté.\n");
    }
    lifetime.reset();
}

// Lets the system's routing pick the address: a datagram socket is connected, which sends no
// packet, and getsockname tells which local address it was given. Whatever fails, such as a host
// name instead of a numeric address or a missing route, gives the loopback address.
std::string local_ip_address_towards(const std::string& target_ip, std::uint16_t target_port) {
    sockaddr_storage target{};
    socklen_t target_len = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    if (inet_pton(AF_INET, target_ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(target_port);
        target_len = sizeof *v4;
    } else if (inet_pton(AF_INET6, target_ip.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(target_port);
        target_len = sizeof *v6;
    } else {
        return "127.0.0.1";
    }
    Socket sock(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0) return "127.0.0.1";
    // Connecting a datagram socket only picks the outgoing interface.
    if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&target), target_len) != 0) return "127.0.0.1";
    sockaddr_storage local{};
    socklen_t local_len = sizeof local;
    if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) return "127.0.0.1";
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop wants the address field itself, whose place differs between the families.
    const void* src = local.ss_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&local)->sin_addr);
    if (!inet_ntop(local.ss_family, src, text, sizeof text)) return "127.0.0.1";
    return text;
}

std::string local_ip_address() {
    // Found once, at the first call, and kept for the whole run, the loopback fallback included;
    // C++ makes this initialization thread-safe.
    static const std::string address = local_ip_address_towards("8.8.8.8", 80);
    return address;
}

}  // namespace quorvan
