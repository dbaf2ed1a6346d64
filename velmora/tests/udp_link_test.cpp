/*
 * Exercises the UDP voice link over real loopback sockets, with no sound device. Node starts a
 * link run whose captured frames come from a bounded channel and whose received audio lands in a
 * FrameQueue, while Peer plays the far end and reads raw datagrams. The time that decides who
 * holds a server's link comes from a fake clock moved by the tests, but waits for datagrams are
 * real, so a missing answer is shown by a short real silence. Port texts, network lists and
 * PeerGate rules are also checked directly.
 */
#include "main/udp_link.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <poll.h>

#include <cmath>
#include <thread>

#include "main/voice_codec.hpp"
#include "main/voice_packet.hpp"
#include "child_process.hpp"

using namespace velmora;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Leading zeros do not matter (050003 gives 50003), but a sign, a space or a value over 65535
// gives nullopt.
TEST(LinkAddress, PortAndPeerTexts) {
    struct {
        const char* text;
        std::optional<std::uint16_t> want;
    } ports[] = {{"50003", 50003}, {"0", 0}, {"65535", 65535}, {"050003", 50003}, {"65536", std::nullopt},
                 {"", std::nullopt}, {"abc", std::nullopt}, {" 1", std::nullopt}, {"+1", std::nullopt},
                 {"-1", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (auto c : ports) EXPECT_EQ(parse_port(c.text), c.want) << c.text;
    EXPECT_EQ(parse_peer("127.0.0.1", "50003"), udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 50003));
    // Host names are not looked up here: they give nullopt, as do IPv6, three-part and empty
    // addresses, and a bad port beside a good address.
    for (auto [ip, port] : {std::pair{"localhost", "1"}, {"127.0.0.1", "x"}, {"::1", "1"}, {"127.0.0", "1"}, {"", ""}})
        EXPECT_EQ(parse_peer(ip, port), std::nullopt) << ip << ":" << port;
}

namespace {

// A plain socket on loopback standing for the other node.
struct Peer {
    // Port 0 lets the system pick a free port, which port() reads back. sock is built from io, so
    // io must stay declared before it.
    Peer() : sock(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {}
    std::uint16_t port() const { return sock.local_endpoint().port(); }
    void send(const Bytes& b, std::uint16_t to) {
        sock.send_to(asio::buffer(b), udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), to));
    }
    // Next datagram within the deadline.
    std::optional<Bytes> recv(std::chrono::milliseconds within = 3000ms) {
        // Polling first bounds the wait, since receive_from on this blocking socket has no
        // timeout. A timeout gives 0 and an error -1, and both end as nullopt; an empty datagram
        // comes back as an empty Bytes instead.
        pollfd p{sock.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return std::nullopt;
        Bytes b(4096);
        udp::endpoint from;
        b.resize(sock.receive_from(asio::buffer(b), from));
        return b;
    }
    // Next datagram that decodes as audio.
    std::optional<AudioPacket> recv_audio() {
        // The deadline keeps a steady flow of keep-alives from holding the loop for good. It is
        // checked between datagrams, so the last recv() may run up to 3 s past it, and 3 s without
        // a datagram ends the search early.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto b = recv();
            if (!b) break;
            auto p = decode_packet(*b);
            if (p && std::holds_alternative<AudioPacket>(*p)) return std::get<AudioPacket>(*p);
        }
        return std::nullopt;
    }
    asio::io_context io;
    udp::socket sock;
};

VoiceFrame tone_frame() {
    VoiceFrame f;
    // 1000 Hz at 48000 samples per second repeats every 48 samples, with a peak of 0.5.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = 0.5f * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0);
    return f;
}

// One streaming run of the link alone, without sound devices.
struct Node {
    explicit Node(bool client, std::uint16_t peer_port = 0, const std::string& local = "0",
                  const std::string& allowed = DEFAULT_ALLOWED_PEERS, const std::string& remote_ip = "127.0.0.1") {
        std::string error;
        auto sock = open_link_socket(rt, local, error);
        EXPECT_TRUE(sock) << error;
        // With local "0" the system chooses the port, so it is read here, before the socket is
        // moved into the link.
        port = sock->local_endpoint().port();
        auto [tx, rx] = platform::make_bounded_channel<VoiceFrame>(VOICE_FRAME_CAPACITY);
        frames = std::move(tx);
        streaming->store(true);
        run = run_udp_link(rt, std::move(*sock), {local, remote_ip, std::to_string(peer_port), client, allowed},
                           {streaming, heard}, std::move(rx), queue, clock);
    }
    ~Node() { stop(); }
    bool stop() {
        // A run already released counts as ended, so the destructor can follow an explicit stop()
        // without waiting again.
        if (!run) return true;
        streaming->store(false);
        request_link_stop(run);
        // The sender goes before the wait, so a task waiting for a frame has no producer left to
        // wait for.
        frames.reset();
        bool ended = wait_link_ended(run, 3000ms);
        run.reset();
        return ended;
    }
    // Members are destroyed in reverse order, so the run's handle goes before the runtime and the
    // clock it was started with.
    platform::FakeClock clock;
    Runtime rt;
    std::shared_ptr<std::atomic<bool>> streaming = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> heard = std::make_shared<std::atomic<bool>>(false);
    platform::BoundedSender<VoiceFrame> frames;
    std::shared_ptr<FrameQueue> queue = std::make_shared<FrameQueue>();
    std::shared_ptr<LinkRun> run;
    std::uint16_t port = 0;
};

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds within = 3000ms) {
    return testsupport::poll_until(within, cond, 5ms);
}

}  // namespace

TEST(UdpLink, ClientSendsKeepAlivesAndNumberedOpusToItsPeer) {
    Peer peer;
    Node client(true, peer.port());
    auto first = peer.recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (Bytes{1, 0, 0, 0}));  // keep-alive from the start
    for (int i = 0; i < 3; ++i) client.frames.try_send(tone_frame());
    VoiceDecoder decoder;
    std::vector<float> pcm(FRAME_SAMPLES);
    // Keep-alives may arrive between audio packets and are skipped; the three frames must carry 0,
    // 1 and 2 with no gap.
    for (std::uint64_t seq = 0; seq < 3; ++seq) {
        auto a = peer.recv_audio();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->sequence, seq);
        EXPECT_GT(a->opus_data.size(), 0u);
        // A 960-sample frame lasts 20 ms at 48 kHz, so 12 kbit/s averages 240 bits, or 30 bytes;
        // the limit allows twice that.
        EXPECT_LE(a->opus_data.size(), 60u);  // 12 kbit/s narrowband
        EXPECT_EQ(decoder.decode(a->opus_data, pcm), static_cast<int>(FRAME_SAMPLES));
    }
    EXPECT_FALSE(client.heard->load());
}

TEST(UdpLink, ServerIgnoresStrayDatagramsAndLearnsPeerFromVoicePacket) {
    Node server(false);
    Peer peer;
    // Frames before any peer are dropped without using up sequence numbers.
    server.frames.try_send(tone_frame());
    const Bytes oversized = [] {
        Bytes b = encode_packet(KeepAlivePacket{});
        // The padding follows a valid keep-alive, and trailing bytes alone do not spoil one, so
        // size is the sole reason for refusal.
        b.resize(MAX_DATAGRAM_BYTES + 1, 0);
        return b;
    }();
    for (const Bytes& stray : {Bytes{}, Bytes{2, 0, 0, 0}, Bytes{0, 0, 0, 0, 1}, oversized})
        peer.send(stray, server.port);
    // The 700 ms also give the link time to take all four strays, so the flag check that follows
    // means something.
    EXPECT_FALSE(peer.recv(700ms)) << "a server that heard nothing sends nothing";
    EXPECT_FALSE(server.heard->load());

    Bytes limit = encode_packet(KeepAlivePacket{});
    limit.resize(MAX_DATAGRAM_BYTES, 0);  // exactly the largest datagram taken
    peer.send(limit, server.port);
    ASSERT_TRUE(eventually([&] { return server.heard->load(); }));
    EXPECT_EQ(peer.recv(), (Bytes{1, 0, 0, 0}));
    server.frames.try_send(tone_frame());
    auto a = peer.recv_audio();
    ASSERT_TRUE(a);
    // The frame pushed before the peer was known would have taken 0 had it been numbered.
    EXPECT_EQ(a->sequence, 0u);
}

TEST(UdpLink, ReceivedAudioIsQueuedForThePlaybackInItsOrder) {
    Node server(false);
    Peer peer;
    VoiceEncoder encoder;
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
    const VoiceFrame tone = tone_frame();
    const int n = encoder.encode(tone, opus);
    ASSERT_GT(n, 0);
    peer.send(encode_packet(AudioPacket{0, Bytes(opus.begin(), opus.begin() + n)}), server.port);
    // The link passes payloads on without judging them. The sizes popped below, n, 0 and 3, prove
    // both the order and that nothing was filtered.
    peer.send(encode_packet(AudioPacket{1, {}}), server.port);  // the playback conceals these two
    peer.send(encode_packet(AudioPacket{2, {0xFF, 0xFF, 0xFF}}), server.port);
    ASSERT_TRUE(eventually([&] { return server.queue->size() >= 3; }));
    EXPECT_TRUE(server.heard->load());
    EncodedFrame f;
    for (std::size_t want : {static_cast<std::size_t>(n), std::size_t{0}, std::size_t{3}}) {
        ASSERT_TRUE(server.queue->pop(f));
        EXPECT_EQ(f.size, want);
    }
}

TEST(UdpLink, ReceivedAudioIsQueuedUpToTheRing) {
    Node server(false);
    Peer peer;
    VoiceEncoder encoder;
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
    for (std::uint64_t seq = 0; seq < PLAYBACK_RING_FRAMES + 5; ++seq) {
        const int n = encoder.encode(tone_frame(), opus);
        peer.send(encode_packet(AudioPacket{seq, Bytes(opus.begin(), opus.begin() + n)}), server.port);
    }
    ASSERT_TRUE(eventually([&] { return server.queue->size() >= PLAYBACK_RING_FRAMES; }));
    // Reaching the limit is not enough: the pause lets the five surplus packets arrive, so growth
    // past the ring would show.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.queue->size(), PLAYBACK_RING_FRAMES);
}

TEST(UdpLink, ReceiveKeepsUpWhileTheSendTaskWaitsForAFrame) {
    // No frame is ever captured here, so the send task spends the whole run
    // waiting for one; a wait that held the receive task back would leave the
    // datagrams piling up in the socket, one taken per wait (100 ms).
    Node server(false);
    Peer peer;
    // A hundred datagrams taken one per 100 ms would need about 10 s before the audio behind them
    // is reached, well past the 4 s allowed below.
    for (int i = 0; i < 100; ++i) peer.send(encode_packet(KeepAlivePacket{}), server.port);
    VoiceEncoder encoder;
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
    const int n = encoder.encode(tone_frame(), opus);
    peer.send(encode_packet(AudioPacket{0, Bytes(opus.begin(), opus.begin() + n)}), server.port);
    EXPECT_TRUE(eventually([&] { return server.queue->size() >= 1; }, 4000ms));
}

TEST(PeerNetworks, ParsedPiecesAndWhatTheyAllow) {
    const auto nets = parse_peer_networks(" 10.0.0.0/8; 192.168.1.7 ;;bad;1.2.3.4/33;100.64.0.0/10;0.0.0.0/x");
    ASSERT_EQ(nets.ranges.size(), 3u);
    struct {
        const char* address;
        bool allowed;
    } cases[] = {{"10.200.1.1", true},   {"11.0.0.1", false},   {"192.168.1.7", true},
                 {"192.168.1.8", false}, {"100.127.0.1", true}, {"100.128.0.1", false}};
    for (auto c : cases) EXPECT_EQ(nets.allows(asio::ip::make_address_v4(c.address)), c.allowed) << c.address;
    const auto defaults = parse_peer_networks(DEFAULT_ALLOWED_PEERS);
    for (const char* a : {"127.0.0.1", "10.1.2.3", "172.31.0.1", "192.168.0.1", "100.64.0.1", "169.254.3.4"})
        EXPECT_TRUE(defaults.allows(asio::ip::make_address_v4(a))) << a;
    for (const char* a : {"8.8.8.8", "172.32.0.1", "203.0.113.5"})
        EXPECT_FALSE(defaults.allows(asio::ip::make_address_v4(a))) << a;
    // A zero prefix compares no bits, so every address matches. It deserves its own check because
    // shifting a 32-bit value by 32 is undefined in C++.
    EXPECT_TRUE(parse_peer_networks("0.0.0.0/0").allows(asio::ip::make_address_v4("8.8.8.8")));
}

TEST(PeerGate, AServersPeerIsHeldWhileHeardAndAClientHearsOnlyItsServer) {
    const auto at = [](const char* ip, std::uint16_t port) { return udp::endpoint(asio::ip::make_address_v4(ip), port); };
    platform::FakeClock clock;
    // With no fixed peer, the first allowed sender admitted becomes the peer, and hearing it again
    // restarts the hold. Here it is heard at 0 and 4900 ms, so a rival is refused at 9800 ms (4.9
    // s of silence) and accepted at 9900 ms (exactly 5 s). The refusal at 9800 ms does not extend
    // the hold.
    PeerGate server(std::nullopt, parse_peer_networks(DEFAULT_ALLOWED_PEERS));
    EXPECT_FALSE(server.admit(at("203.0.113.5", 1000), clock.now())) << "outside the allowed networks";
    EXPECT_TRUE(server.admit(at("192.168.1.2", 1000), clock.now()));
    clock.advance(4900ms);
    EXPECT_FALSE(server.admit(at("192.168.1.3", 1000), clock.now()));
    EXPECT_FALSE(server.admit(at("192.168.1.2", 1001), clock.now())) << "another port is another sender";
    EXPECT_TRUE(server.admit(at("192.168.1.2", 1000), clock.now()));  // heard again: held 5 s more
    clock.advance(4900ms);
    EXPECT_FALSE(server.admit(at("192.168.1.3", 1000), clock.now()));
    clock.advance(100ms);
    EXPECT_FALSE(server.admit(at("203.0.113.5", 1000), clock.now())) << "silence opens no door to outsiders";
    EXPECT_TRUE(server.admit(at("192.168.1.3", 1000), clock.now()));
    EXPECT_FALSE(server.admit(at("192.168.1.2", 1000), clock.now()));

    // A fixed peer is matched by address and port, and silence does not release it, even after 60
    // s.
    PeerGate client(at("198.51.100.9", 50003), parse_peer_networks(DEFAULT_ALLOWED_PEERS));
    EXPECT_TRUE(client.admit(at("198.51.100.9", 50003), clock.now())) << "the server may be anywhere";
    clock.advance(60s);
    EXPECT_FALSE(client.admit(at("127.0.0.1", 50003), clock.now()));
    EXPECT_FALSE(client.admit(at("198.51.100.9", 50004), clock.now()));
    EXPECT_TRUE(client.admit(at("198.51.100.9", 50003), clock.now()));
}

TEST(UdpLink, ASecondSenderCannotTakeTheServersPeerUntilThePeerFallsSilent) {
    Node server(false);
    Peer first, second;
    first.send(encode_packet(KeepAlivePacket{}), server.port);
    ASSERT_EQ(first.recv(), (Bytes{1, 0, 0, 0}));
    VoiceEncoder encoder;
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
    const int n = encoder.encode(tone_frame(), opus);
    const Bytes audio = encode_packet(AudioPacket{0, Bytes(opus.begin(), opus.begin() + n)});
    second.send(audio, server.port);
    second.send(encode_packet(KeepAlivePacket{}), server.port);
    // The second sender's datagrams went out ahead of this one, so had they been accepted, the
    // queue would hold two frames at the size check below.
    first.send(audio, server.port);
    ASSERT_TRUE(eventually([&] { return server.queue->size() >= 1; }));
    server.frames.try_send(tone_frame());
    EXPECT_TRUE(first.recv_audio()) << "the peer's audio goes on";
    // These 700 ms of real time do not age the hold, which follows the fake clock.
    EXPECT_FALSE(second.recv(700ms)) << "the second sender is not answered";
    EXPECT_EQ(server.queue->size(), 1u) << "nor played";

    server.clock.advance(PEER_HOLD);
    second.send(encode_packet(KeepAlivePacket{}), server.port);
    EXPECT_EQ(second.recv(), (Bytes{1, 0, 0, 0})) << "after 5 s of the peer's silence";
}

TEST(UdpLink, ASenderOutsideTheAllowedNetworksIsNeverLearned) {
    Node server(false, 0, "0", "10.0.0.0/8");
    Peer peer;
    for (int i = 0; i < 3; ++i) {
        peer.send(encode_packet(KeepAlivePacket{}), server.port);
        server.clock.advance(PEER_HOLD);
    }
    EXPECT_FALSE(peer.recv(700ms));
    EXPECT_FALSE(server.heard->load());
}

TEST(UdpLink, AClientHearsOnlyItsServer) {
    Peer configured, other;
    Node client(true, configured.port());
    ASSERT_TRUE(configured.recv());
    other.send(encode_packet(KeepAlivePacket{}), client.port);
    client.clock.advance(60s);
    other.send(encode_packet(KeepAlivePacket{}), client.port);
    EXPECT_FALSE(other.recv(700ms));
    EXPECT_FALSE(client.heard->load());
    configured.send(encode_packet(KeepAlivePacket{}), client.port);
    EXPECT_TRUE(eventually([&] { return client.heard->load(); }));
    // Reads off the keep-alives gathered so far. The loop ends at the first 50 ms without a
    // datagram, so it relies on them being spaced wider than that.
    while (configured.recv(50ms)) {
    }
    client.frames.try_send(tone_frame());
    EXPECT_TRUE(configured.recv_audio());
    EXPECT_FALSE(other.recv(100ms));
}

TEST(UdpLink, AClientWithoutAServerAddressLearnsItsPeerAsAServerDoes) {
    // A host name is not an IPv4 address, so the link starts without a fixed peer; the port is
    // valid and plays no part in that.
    Node client(true, 1, "0", DEFAULT_ALLOWED_PEERS, "radio.example");
    Peer peer;
    EXPECT_FALSE(peer.recv(100ms));
    peer.send(encode_packet(KeepAlivePacket{}), client.port);
    EXPECT_EQ(peer.recv(), (Bytes{1, 0, 0, 0}));
}

TEST(UdpLink, StopEndsEveryTaskFreesThePortAndTakesNoLateDatagram) {
    Peer peer;
    auto node = std::make_unique<Node>(true, peer.port());
    const std::uint16_t port = node->port;
    ASSERT_TRUE(peer.recv());
    // The flag is owned through node, so this reference may be read up to node.reset() and no
    // later.
    std::atomic<bool>& heard = *node->heard;
    // Stop while the send task waits for a frame, the receive task for a datagram
    // and the keep-alive task in its pause; the frame sender is still alive.
    node->streaming->store(false);
    request_link_stop(node->run);
    ASSERT_TRUE(wait_link_ended(node->run, 3000ms));
    peer.send(encode_packet(KeepAlivePacket{}), port);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(heard.load());
    // Datagrams sent before the stop may still wait in the socket; they are read off first, so the
    // 700 ms of silence speak for the time after it.
    while (peer.recv(50ms)) {
    }
    EXPECT_FALSE(peer.recv(700ms)) << "nothing is sent after STOP";
    // The destructor runs stop() on the ended run, asking and waiting a second time, and the port
    // must be free for the bind that follows.
    node.reset();
    Node again(true, peer.port(), std::to_string(port));
    EXPECT_EQ(again.port, port);
}

TEST(UdpLink, BadOrBusyPortIsRefusedWithAText) {
    Runtime rt;
    std::string error;
    EXPECT_FALSE(open_link_socket(rt, "abc", error));
    EXPECT_EQ(error, "Erreur: Port local invalide.");
    Peer holder;
    // The system picks a port, and this socket holds it until the test ends; holder is there for
    // its io_context.
    udp::socket taken(holder.io, udp::endpoint(udp::v4(), 0));
    const auto busy = std::to_string(taken.local_endpoint().port());
    error.clear();
    EXPECT_FALSE(open_link_socket(rt, busy, error));
    EXPECT_NE(error.find("os error"), std::string::npos) << error;
}
