#include "udp_link.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <asio/experimental/as_tuple.hpp>

#include "platform/os_error.hpp"
#include "platform/text.hpp"
#include "voice_codec.hpp"
#include "voice_packet.hpp"

namespace velmora {

using asio::awaitable;
using asio::use_awaitable;
constexpr auto as_result = asio::experimental::as_tuple(use_awaitable);

std::optional<std::uint16_t> parse_port(std::string_view text) {
    return platform::parse_unsigned_decimal<std::uint16_t>(text, platform::LeadingPlus::Refused);
}

std::optional<udp::endpoint> parse_peer(std::string_view ip, std::string_view port) {
    auto p = parse_port(port);
    if (!p) return std::nullopt;
    std::string ip_text(ip);
    in_addr addr{};
    if (::inet_pton(AF_INET, ip_text.c_str(), &addr) != 1) return std::nullopt;
    return udp::endpoint(asio::ip::address_v4(ntohl(addr.s_addr)), *p);
}

PeerNetworks parse_peer_networks(std::string_view text) {
    PeerNetworks out;
    while (!text.empty()) {
        const auto sep = text.find(';');
        std::string_view piece = platform::trim_unicode_space(text.substr(0, sep));
        text = sep == std::string_view::npos ? std::string_view{} : text.substr(sep + 1);
        std::optional<std::uint8_t> bits = 32;
        if (const auto slash = piece.find('/'); slash != std::string_view::npos) {
            bits = platform::parse_unsigned_decimal<std::uint8_t>(piece.substr(slash + 1),
                                                                  platform::LeadingPlus::Refused);
            piece = piece.substr(0, slash);
        }
        const std::string address(piece);
        in_addr a{};
        if (!bits || *bits > 32 || ::inet_pton(AF_INET, address.c_str(), &a) != 1) continue;
        const std::uint32_t mask = *bits == 0 ? 0 : ~std::uint32_t{0} << (32 - *bits);
        out.ranges.emplace_back(ntohl(a.s_addr) & mask, mask);
    }
    return out;
}

bool PeerNetworks::allows(const asio::ip::address_v4& address) const {
    const std::uint32_t a = address.to_uint();
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return (a & r.second) == r.first; });
}

bool PeerGate::admit(const udp::endpoint& from, platform::SteadyTime now) {
    if (server_) return from == *server_;
    const bool known = learned_ && from == *learned_;
    if (!known) {
        if (learned_ && platform::elapsed_since(now, last_heard_) < PEER_HOLD) return false;
        if (!from.address().is_v4() || !allowed_.allows(from.address().to_v4())) return false;
        learned_ = from;
    }
    last_heard_ = now;
    return true;
}

LinkRun::LinkRun(Runtime& rt, udp::socket&& sock, LinkFlags f, platform::BoundedReceiver<VoiceFrame> rx,
                 std::shared_ptr<FrameQueue> q, PeerGate g, platform::Clock& c)
    : strand(asio::make_strand(rt.get_executor())),
      socket(std::move(sock)),
      keepalive_timer(strand),
      flags(std::move(f)),
      frames(std::move(rx)),
      playback(std::move(q)),
      gate(std::move(g)),
      clock(c) {}

void LinkRun::task_ended() {
    std::lock_guard lock(done_mutex);
    if (--live_tasks == 0) {
        // Tasks end on the strand, so closing here cannot race a socket operation.
        asio::error_code ec;
        socket.close(ec);
        done_cv.notify_all();
    }
}

namespace {
struct TaskGuard {
    std::shared_ptr<LinkRun> run;
    ~TaskGuard() { run->task_ended(); }
};

enum class FrameWait { Frame, Timeout, Closed };
struct FrameResult {
    FrameWait status = FrameWait::Timeout;
    VoiceFrame frame;
};

// Runs on the run's frame waiter, never on the runtime's workers.
awaitable<FrameResult> wait_for_frame(platform::BoundedReceiver<VoiceFrame>* frames) {
    FrameResult r;
    switch (frames->recv_for(r.frame, std::chrono::milliseconds(100))) {
    case platform::BoundedRecv::Value: r.status = FrameWait::Frame; break;
    case platform::BoundedRecv::Empty: r.status = FrameWait::Timeout; break;
    case platform::BoundedRecv::Closed: r.status = FrameWait::Closed; break;
    }
    co_return r;
}
}  // namespace

std::optional<udp::socket> open_link_socket(Runtime& rt, std::string_view local_port, std::string& error) {
    auto port = parse_port(local_port);
    if (!port) {
        error = "Erreur: Port local invalide.";
        return std::nullopt;
    }
    udp::socket sock(rt.get_executor());
    asio::error_code ec;
    sock.open(udp::v4(), ec);
    if (!ec) sock.bind(udp::endpoint(asio::ip::address_v4::any(), *port), ec);
    if (ec) {
        error = "Erreur: Port local " + std::string(local_port) + " indisponible: " +
                platform::os_error_text(ec.value());
        return std::nullopt;
    }
    return sock;
}

awaitable<void> run_receive_task(std::shared_ptr<LinkRun> run) {
    TaskGuard guard{run};
    // One byte more than the largest datagram: the system truncates silently, so a
    // full buffer means the datagram was too long and is dropped whole.
    std::array<std::uint8_t, MAX_DATAGRAM_BYTES + 1> buffer;
    // The playback decodes: a frame missing at its turn is concealed there and then.
    FrameReceiver receiver;
    FrameQueue& playback = *run->playback;
    while (run->running()) {
        udp::endpoint from;
        auto [ec, n] = co_await run->socket.async_receive_from(asio::buffer(buffer), from, as_result);
        if (!run->running()) break;
        if (ec || n > MAX_DATAGRAM_BYTES) continue;
        auto packet = decode_packet(std::span<const std::uint8_t>(buffer.data(), n));
        // Only a datagram of ours, from a sender the gate takes, may move the
        // peer: a stray one must not redirect the radio's audio or light a
        // link that does not exist.
        if (!packet || !run->gate.admit(from, run->clock.now())) continue;
        run->set_peer(from);
        run->flags.peer_heard->store(true, std::memory_order_release);
        const auto* audio = std::get_if<AudioPacket>(&*packet);
        if (!audio) continue;
        receiver.push(playback, audio->sequence, audio->opus_data, run->clock.now());
    }
}

awaitable<void> run_send_task(std::shared_ptr<LinkRun> run) {
    TaskGuard guard{run};
    VoiceEncoder encoder;
    std::uint64_t sequence = 0;
    std::array<std::uint8_t, MAX_OPUS_PACKET> opus;
    std::vector<std::uint8_t> datagram;
    AudioPacket audio;
    while (run->running()) {
        // A frame already queued is taken here; only an empty channel is waited on
        // off the strand, so a backlog drains without a thread hop per frame.
        FrameResult r;
        switch (run->frames.try_recv(r.frame)) {
        case platform::BoundedRecv::Value: r.status = FrameWait::Frame; break;
        case platform::BoundedRecv::Closed: r.status = FrameWait::Closed; break;
        case platform::BoundedRecv::Empty:
            // The run outlives the wait: this task holds it until the wait is over.
            r = co_await asio::co_spawn(run->frame_waiter, wait_for_frame(&run->frames), use_awaitable);
            break;
        }
        if (!run->running()) break;
        // The capture stream has ended: no more audio in this run, the other tasks go on.
        if (r.status == FrameWait::Closed) break;
        if (r.status == FrameWait::Timeout) continue;
        auto peer = run->peer();
        if (!peer) continue;
        opus.fill(0);
        int n = encoder.encode(r.frame, opus);
        if (n < 0) continue;
        audio.sequence = sequence;
        audio.opus_data.assign(opus.begin(), opus.begin() + n);
        encode_packet_into(VoicePacket(audio), datagram);
        // A datagram send completes at once; done in place it costs no further hop.
        asio::error_code ignored;
        run->socket.send_to(asio::buffer(datagram), *peer, 0, ignored);
        ++sequence;
        run->audio_sent.fetch_add(1, std::memory_order_relaxed);
    }
}

awaitable<void> run_keepalive_task(std::shared_ptr<LinkRun> run) {
    TaskGuard guard{run};
    static const std::array<std::uint8_t, 4> keepalive = {1, 0, 0, 0};
    while (run->running()) {
        if (auto peer = run->peer()) co_await run->socket.async_send_to(asio::buffer(keepalive), *peer, as_result);
        // A stop that came during the send found no wait to cancel.
        if (!run->running()) break;
        run->keepalive_timer.expires_after(KEEPALIVE_INTERVAL);
        co_await run->keepalive_timer.async_wait(as_result);
    }
}

std::shared_ptr<LinkRun> run_udp_link(Runtime& rt, udp::socket&& socket, const LinkSettings& settings,
                                      LinkFlags flags, platform::BoundedReceiver<VoiceFrame> frames,
                                      std::shared_ptr<FrameQueue> playback, platform::Clock& clock) {
    // A Client whose server address does not parse learns its peer as a Server does.
    std::optional<udp::endpoint> server;
    if (settings.is_client) server = parse_peer(settings.remote_ip, settings.remote_port);
    PeerGate gate(server, parse_peer_networks(settings.allowed_peers));
    // The socket's operations must all go through the run's strand.
    auto run = std::make_shared<LinkRun>(rt, std::move(socket), std::move(flags), std::move(frames), std::move(playback),
                                         std::move(gate), clock);
    if (server) run->set_peer(*server);
    asio::co_spawn(run->strand, run_receive_task(run), asio::detached);
    asio::co_spawn(run->strand, run_send_task(run), asio::detached);
    asio::co_spawn(run->strand, run_keepalive_task(run), asio::detached);
    return run;
}

void request_link_stop(const std::shared_ptr<LinkRun>& run) {
    if (!run) return;
    run->stop_requested.store(true, std::memory_order_release);
    asio::post(run->strand, [run] {
        asio::error_code ec;
        run->socket.cancel(ec);
        run->keepalive_timer.cancel();
    });
}

bool wait_link_ended(const std::shared_ptr<LinkRun>& run, std::chrono::milliseconds bound) {
    if (!run) return true;
    std::unique_lock lock(run->done_mutex);
    return run->done_cv.wait_for(lock, bound, [&] { return run->live_tasks == 0; });
}

}  // namespace velmora
