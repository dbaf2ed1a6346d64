#include "two_node_loopback.hpp"
#include "sound_server.hpp"

#include "freeze_watch.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The sound client library keeps a few allocations for the life of the process.
// Weak: a test that links this rig may name its own.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:libdbus\n"; }

namespace velmora::loopback {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {


double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

constexpr int RATE = 48000;
// The test's captures run at 10 ms like the node's capture: at 5 ms they
// drove the null sinks in 1 ms blocks, and a monitor capture then lost up to
// half its data. Its tone sources keep 40 ms: at 10 ms the server ran their
// sinks 2.5 ms ahead, and each time the test's threads came late on a busy
// machine all three ran dry at once, a gap in the tone that the nodes carried
// and the test then heard one crossing later. Every source keeps the same, so
// the test's own crossing still takes its buffering off the nodes' latency.
constexpr int TEST_BUFFER_FRAMES = 480;
constexpr int TEST_SOURCE_FRAMES = 1920;
constexpr int WINDOW_SAMPLES = static_cast<int>(RATE * LEVEL_WINDOW_MS / 1000);

struct Window {
    float peak;
    double at_ms;  // when its last sample was captured
    std::uint64_t concealed = 0;  // by the receiving node's playback so far, when known
};

struct Gap {
    double from_ms, to_ms;  // when, on the capture's clock
    int windows = 0;        // how long, in the samples heard
};

// Plays silence, or the tone while `on` is set; notes when the tone's first sample is handed over.
struct ToneSource {
    static void callback(void* self, Uint8* data, int len) {
        auto* s = static_cast<ToneSource*>(self);
        auto* out = reinterpret_cast<float*>(data);
        const int n = len / static_cast<int>(sizeof(float));
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (s->on.load()) {
                if (s->phase == 0) {
                    std::lock_guard lock(s->mutex);
                    s->onset = now + std::chrono::microseconds(1000000LL * i / RATE);
                }
                out[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * TONE_HZ * s->phase++ / RATE));
            } else {
                s->phase = 0;
                out[i] = 0.f;
            }
        }
        s->samples.fetch_add(n);
    }
    std::atomic<bool> on{false};
    std::atomic<long> samples{0};
    long phase = 0;
    std::mutex mutex;
    Clock::time_point onset{};
};

// Notes when the tone arrives and measures its pitch from its periods.
struct ToneSink {
    static void callback(void* self, Uint8* data, int len) {
        auto* s = static_cast<ToneSink*>(self);
        const auto* in = reinterpret_cast<const float*>(data);
        const int n = len / static_cast<int>(sizeof(float));
        const auto now = Clock::now();
        s->samples.fetch_add(n);
        std::lock_guard lock(s->mutex);
        for (int i = 0; i < n; ++i) {
            const float v = in[i];
            if (!s->armed) continue;
            if (!s->heard && std::fabs(v) > 0.1f) {
                s->heard = true;
                s->onset = now - std::chrono::microseconds(1000000LL * (n - i) / RATE);
            }
            if (s->heard && s->holding) {
                s->window_peak = std::max(s->window_peak, std::fabs(v));
                if (++s->window_fill == WINDOW_SAMPLES) {
                    const double at_ms = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count() -
                                         1000.0 * (n - 1 - i) / RATE;
                    if (s->windows.size() < s->windows.capacity()) s->windows.push_back({s->window_peak, at_ms, s->concealed ? s->concealed->load() : 0});
                    s->window_peak = 0.f;
                    s->window_fill = 0;
                }
            }
            if (s->heard && s->counted < RATE / 2) {  // 500 ms of the tone
                // Rising crossings only while the tone is present, so gaps from a
                // starved sound server do not bend the pitch.
                if (s->last < 0.f && v >= 0.f && s->since_rise < RATE / 100) s->periods.push_back(s->since_rise);
                if (s->last < 0.f && v >= 0.f) s->since_rise = 0;
                ++s->since_rise;
                ++s->counted;
            }
            s->last = v;
        }
    }
    void arm() {
        std::lock_guard lock(mutex);
        armed = true;
        heard = false;
        counted = 0;
        since_rise = RATE;
        periods.clear();
        holding = false;
    }
    // For a held tone: room for `windows` made here, off the audio thread.
    void arm_holding(std::size_t windows) {
        arm();
        std::lock_guard lock(mutex);
        this->windows.clear();
        this->windows.reserve(windows);
        window_peak = 0.f;
        window_fill = 0;
        holding = true;
    }
    std::atomic<long> samples{0};
    const std::atomic<std::uint64_t>* concealed = nullptr;  // the receiving node's count, read with each window
    std::mutex mutex;
    bool armed = false, heard = false;
    Clock::time_point onset{};
    float last = 0.f;
    int counted = 0, since_rise = RATE;
    std::vector<int> periods;
    bool holding = false;
    std::vector<Window> windows;
    float window_peak = 0.f;
    int window_fill = 0;
    double pitch() {
        if (periods.empty()) return 0;
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        return RATE / static_cast<double>(periods[periods.size() / 2]);
    }
};

// The test's own pair of streams: a tone into one sink, and the monitor of another.
struct Rig {
    const char* name;
    const char* speaker;
    const char* monitor;
    ToneSource source;
    ToneSink sink;
    SDL_AudioDeviceID out = 0, in = 0;

    static SDL_AudioDeviceID open_device(const char* device, bool capture, SDL_AudioCallback cb, void* self) {
        const int frames = capture ? TEST_BUFFER_FRAMES : TEST_SOURCE_FRAMES;
        SDL_AudioSpec want{}, have{};
        want.freq = RATE;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = static_cast<Uint16>(frames);
        want.callback = cb;
        want.userdata = self;
        return SDL_OpenAudioDevice(device, capture ? 1 : 0, &want, &have, 0);
    }
    bool open() {
        out = open_device(speaker, false, &ToneSource::callback, &source);
        in = open_device(monitor, true, &ToneSink::callback, &sink);
        SDL_PauseAudioDevice(out, 0);
        SDL_PauseAudioDevice(in, 0);
        return out != 0 && in != 0;
    }
    void close() {
        if (out) SDL_CloseAudioDevice(out);
        if (in) SDL_CloseAudioDevice(in);
        out = in = 0;
    }
    ~Rig() { close(); }

    struct Burst {
        bool heard = false;
        double ms = 0, pitch = 0;
    };
    // One tone burst: from the onset handed to the sound server to the onset
    // heard back, and the pitch of 500 ms of what came out.
    Burst burst() {
        source.on = false;
        std::this_thread::sleep_for(300ms);  // silence before each onset
        sink.arm();
        source.on = true;
        const auto deadline = Clock::now() + 3s;
        for (;;) {
            {
                std::lock_guard lock(sink.mutex);
                if (sink.counted >= RATE / 2 || Clock::now() > deadline) break;
            }
            std::this_thread::sleep_for(1ms);
        }
        source.on = false;
        Burst b;
        Clock::time_point heard_at, sent_at;
        {
            std::lock_guard lock(sink.mutex);
            sink.armed = false;
            b.heard = sink.heard;
            heard_at = sink.onset;
            b.pitch = sink.pitch();
        }
        {
            std::lock_guard lock(source.mutex);
            sent_at = source.onset;
        }
        b.ms = ms_between(sent_at, heard_at);
        return b;
    }
};

// The runs of windows under `fraction` of the median level.
std::vector<Gap> quiet_runs(const std::vector<Window>& windows, float median, float fraction) {
    std::vector<Gap> runs;
    bool in_run = false;
    for (const Window& w : windows) {
        const bool quiet = w.peak < median * fraction;
        if (quiet && !in_run) runs.push_back({w.at_ms - LEVEL_WINDOW_MS, w.at_ms});
        if (quiet) {
            runs.back().to_ms = w.at_ms;
            ++runs.back().windows;
        }
        in_run = quiet;
    }
    return runs;
}

using Freezes = std::vector<testsupport::FreezeWatch::Freeze>;

// A stopped machine leaves every stream's buffer to run dry, the sending
// node's capture and send as well as the receiving node's playback: what the
// sender could not take in is heard one crossing later, and the receiver's
// playback plays from the next frame in time on. A gap can so end up to a
// crossing (`crossing_ms`, through the test's streams) and 150 ms after the
// machine went on. The watch sees pauses of 10 ms or more, each to within a
// millisecond.
bool near_freeze(const Gap& g, const Freezes& freezes, double crossing_ms) {
    return std::any_of(freezes.begin(), freezes.end(), [&](const testsupport::FreezeWatch::Freeze& f) {
        return g.to_ms > f.from_s * 1000 - 30 && g.from_ms < f.to_s * 1000 + crossing_ms + 150;
    });
}

// Did the test's streams alone have a gap then? Each stream's own buffering
// puts the same starved moment a few tens of milliseconds apart.
bool shared_with(const std::vector<Gap>& own, const Gap& g) {
    constexpr double SLACK_MS = 60;
    return std::any_of(own.begin(), own.end(),
                       [&](const Gap& o) { return o.from_ms < g.to_ms + SLACK_MS && g.from_ms < o.to_ms + SLACK_MS; });
}

// The windows in which the receiving node began concealments whose sound can
// be heard in `g`: from 150 ms before the gap to its end (the concealed sound
// reaches the test some 30-110 ms after it began).
std::vector<std::size_t> concealing_windows(const std::vector<Window>& windows, const Gap& g) {
    std::vector<std::size_t> found;
    for (std::size_t w = 1; w < windows.size(); ++w)
        if (windows[w].concealed != windows[w - 1].concealed && windows[w].at_ms > g.from_ms - 150 &&
            windows[w].at_ms < g.to_ms)
            found.push_back(w);
    return found;
}

// How many frames concealed can be heard in `g`: from the first to the last,
// with the good frames between them, which come back up from a concealment
// too slowly to fill the gap.
std::size_t frames_concealed_into(const std::vector<Window>& windows, const Gap& g) {
    const auto found = concealing_windows(windows, g);
    if (found.empty()) return 0;
    std::uint64_t began = 0;
    for (std::size_t w : found) began += windows[w].concealed - windows[w - 1].concealed;
    const double span_ms = windows[found.back()].at_ms - windows[found.front()].at_ms;
    return std::max<std::size_t>(began, static_cast<std::size_t>(std::lround(span_ms / 20.0)) + 1);
}

// `own`: the gaps of the test's streams alone, none when judging those.
HeldTone judge(const std::vector<Window>& windows, const std::vector<Gap>& own, const Freezes& freezes,
               double crossing_ms, std::vector<Gap>* gaps_out = nullptr) {
    HeldTone t;
    t.heard = !windows.empty();
    if (windows.empty()) return t;
    t.seconds = static_cast<double>(windows.size()) * LEVEL_WINDOW_MS / 1000;
    std::vector<float> sorted;
    for (const Window& w : windows) sorted.push_back(w.peak);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    t.median_level = sorted[sorted.size() / 2];
    t.dips = static_cast<int>(quiet_runs(windows, sorted[sorted.size() / 2], 0.5f).size());
    const auto gaps = quiet_runs(windows, sorted[sorted.size() / 2], 0.1f);  // 20 dB under
    t.gaps = static_cast<int>(gaps.size());
    for (const Gap& g : gaps) {
        // Counted in samples: a late wake-up of the capture thread moves its
        // clock readings, not what was heard.
        const double length = g.windows * LEVEL_WINDOW_MS;
        t.longest_gap_ms = std::max(t.longest_gap_ms, length);
        if (near_freeze(g, freezes, crossing_ms)) continue;
        t.longest_unfrozen_gap_ms = std::max(t.longest_unfrozen_gap_ms, length);
        if (shared_with(own, g)) continue;
        t.longest_node_gap_ms = std::max(t.longest_node_gap_ms, length);
        t.node_gaps_ms += length;
        const double concealed_ms = 20.0 * static_cast<double>(std::max<std::size_t>(1, frames_concealed_into(windows, g)));
        t.longest_beyond_concealment_ms = std::max(t.longest_beyond_concealment_ms, length - concealed_ms);
    }
    if (gaps_out) *gaps_out = gaps;
    return t;
}

// Polls until every counter has moved at least at half the real-time pace over
// one window; false at the deadline. Sound-server start-up costs are paid here.
bool wait_flowing(const std::vector<std::function<long()>>& counters, long per_window, Clock::time_point deadline) {
    constexpr auto window = 300ms;
    while (Clock::now() < deadline) {
        std::vector<long> before;
        for (auto& c : counters) before.push_back(c());
        std::this_thread::sleep_for(window);
        bool all = true;
        for (std::size_t i = 0; i < counters.size(); ++i) all = all && counters[i]() - before[i] >= per_window;
        if (all) return true;
    }
    return false;
}

std::uint16_t free_port() {
    asio::io_context io;
    udp::socket s(io, udp::endpoint(udp::v4(), 0));
    return s.local_endpoint().port();
}

}  // namespace

struct TwoNodeLoopback::State {
    SoundServer server;
    bool sdl_up = false;
    // The first two carry the voice through the nodes; the third, on a sink of
    // its own, times the test's own buffering, which is taken off the nodes' latency.
    Rig rigs[3] = {{"radio -> operator", "A_Mic", "Monitor of B_Spk", {}, {}},
                   {"operator -> radio", "B_Mic", "Monitor of A_Spk", {}, {}},
                   {"test streams alone", "Rig", "Monitor of Rig", {}, {}}};
    std::filesystem::path dir;
    std::unique_ptr<VoipApp> radio, op;
    std::optional<PathShape> path;
    PathVia via = PathVia::Relay;
    std::unique_ptr<JitteryRelay> relay;
    std::unique_ptr<NetnsPath> netns;
    // The last crossing's time through the test's streams, by Direction, and theirs alone.
    double crossing_ms[3] = {LATENCY_FAULT_MS, LATENCY_FAULT_MS, 0};
};

TwoNodeLoopback::TwoNodeLoopback(std::optional<PathShape> path, PathVia via) : s_(std::make_unique<State>()) {
    s_->path = std::move(path);
    s_->via = via;
}
TwoNodeLoopback::~TwoNodeLoopback() { stop(); }

const char* TwoNodeLoopback::name(Direction d) {
    return d == RADIO_TO_OPERATOR ? "radio -> operator" : "operator -> radio";
}

std::optional<std::string> TwoNodeLoopback::start() {
    State& s = *s_;
    if (!s.server.start({"A_Mic", "A_Spk", "B_Mic", "B_Spk", "Rig"}, {})) return "pulseaudio did not start";
    ::setenv("PULSE_SERVER", ("unix:" + s.server.socket()).c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", s.server.client_config().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return std::string("sound layer: ") + SDL_GetError();
    s.sdl_up = true;

    // The test's own streams run first, so the nodes join sinks that are
    // already running at a streams' latency.
    for (auto& r : s.rigs)
        if (!r.open()) return std::string("test streams: ") + SDL_GetError();
    std::vector<std::function<long()>> test_streams;
    for (auto& r : s.rigs) {
        test_streams.push_back([&r] { return r.source.samples.load(); });
        test_streams.push_back([&r] { return r.sink.samples.load(); });
    }
    auto t0 = Clock::now();
    if (!wait_flowing(test_streams, RATE * 3 / 20, t0 + 20s)) return "test streams not flowing: " + s.server.log();
    std::printf("test streams flowing after %.0f ms\n", ms_between(t0, Clock::now()));

    s.dir = std::filesystem::temp_directory_path() / ("velmora_loop_" + std::to_string(::getpid()));
    std::filesystem::create_directories(s.dir);
    const auto radio_port = free_port();
    const auto ps = std::to_string(radio_port), pc = std::to_string(free_port());
    // Through a relay the operator's node sends to the relay, and the radio's node learns the relay as its peer.
    std::string op_peer = ps, radio_ip = "127.0.0.1";
    if (s.path && s.via == PathVia::Relay) {
        s.relay = std::make_unique<JitteryRelay>(*s.path, radio_port);
        if (!s.relay->ok()) return "the relay could not bind";
        op_peer = std::to_string(s.relay->client_port());
    } else if (s.path) {
        s.netns = std::make_unique<NetnsPath>(*s.path);
        if (auto error = s.netns->start()) return "network path: " + *error;
        radio_ip = s.netns->address(NetnsPath::A);
    }
    s.radio = create_voip_app(s.dir / "radio.json");
    s.radio->config.active_mode = VoipRole::Server;
    s.radio->config.server = {ps, "", "", "Monitor of A_Mic", "A_Spk"};
    s.op = create_voip_app(s.dir / "operator.json");
    s.op->config.active_mode = VoipRole::Client;
    s.op->config.client = {pc, radio_ip, op_peer, "Monitor of B_Mic", "B_Spk"};
    t0 = Clock::now();
    // Across namespaces each node's socket is made in its own.
    {
        std::optional<NetnsPath::Entered> in;
        if (s.netns && !in.emplace(*s.netns, NetnsPath::A).ok()) return "could not enter the radio's namespace";
        start_streaming(*s.radio);
    }
    {
        std::optional<NetnsPath::Entered> in;
        if (s.netns && !in.emplace(*s.netns, NetnsPath::B).ok()) return "could not enter the operator's namespace";
        start_streaming(*s.op);
    }
    if (!s.radio->streaming->load()) return "radio node: " + s.radio->voip_status.value_or("");
    if (!s.op->streaming->load()) return "operator node: " + s.op->voip_status.value_or("");
    // Each node sends one frame per 20 ms once its capture runs and it knows its peer.
    std::vector<std::function<long()>> nodes = {
        [&] { return static_cast<long>(s.radio->link->audio_sent.load()); },
        [&] { return static_cast<long>(s.op->link->audio_sent.load()); }};
    if (!wait_flowing(nodes, 15 / 2, t0 + 20s)) return "the nodes are not sending";
    // Sending is not yet heard: across the network a datagram takes its time, more on a busy machine.
    const auto heard = [&] { return s.radio->peer_heard->load() && s.op->peer_heard->load(); };
    while (!heard() && Clock::now() < t0 + 20s) std::this_thread::sleep_for(10ms);
    if (!heard()) return "the nodes have not heard each other";
    std::printf("both nodes sending after %.0f ms\n", ms_between(t0, Clock::now()));
    std::fflush(stdout);
    std::this_thread::sleep_for(500ms);  // warm-up: the nodes' playback settles
    return std::nullopt;
}

Crossing TwoNodeLoopback::cross(Direction d) {
    State& s = *s_;
    const auto own = s.rigs[2].burst();
    const auto through = s.rigs[d].burst();
    VoipApp& receiver = d == RADIO_TO_OPERATOR ? *s.op : *s.radio;
    Crossing c;
    c.calibration_heard = own.heard;
    c.heard = through.heard;
    c.own_ms = own.ms;
    c.through_ms = through.ms;
    c.node_ms = through.ms - own.ms;
    if (through.heard) s.crossing_ms[d] = through.ms;
    if (own.heard) s.crossing_ms[2] = own.ms;
    c.pitch = through.pitch;
    c.queued = receiver.output_stream ? receiver.output_stream->queued_samples() : 0;
    return c;
}

TwoNodeLoopback::Held TwoNodeLoopback::hold(std::chrono::seconds length) {
    State& s = *s_;
    const auto windows = static_cast<std::size_t>(std::chrono::duration<double, std::milli>(length).count() / LEVEL_WINDOW_MS);
    for (auto& r : s.rigs) r.source.on = false;
    std::this_thread::sleep_for(300ms);
    for (auto& r : s.rigs) r.sink.arm_holding(windows);
    // The playback's counts over the held tone alone.
    struct Counts {
        std::uint64_t underruns = 0, shed = 0, concealed = 0, late = 0, grown = 0;
    } before[2];
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        VoipApp& receiver = d == RADIO_TO_OPERATOR ? *s.op : *s.radio;
        if (!receiver.link) continue;
        FrameQueue& q = *receiver.link->playback;
        q.longest_dry_samples.store(0);
        q.longest_concealed_run.store(0);
        q.longest_lost_run.store(0);
        before[d] = {q.underruns.load(), q.dropped_quiet.load(), q.concealed.load(), q.late.load(), q.grown.load()};
    }
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        VoipApp& receiver = d == RADIO_TO_OPERATOR ? *s.op : *s.radio;
        std::lock_guard lock(s.rigs[d].sink.mutex);
        s.rigs[d].sink.concealed = receiver.link ? &receiver.link->playback->concealed : nullptr;
    }
    testsupport::FreezeWatch watch;
    for (auto& r : s.rigs) r.source.on = true;
    const auto deadline = Clock::now() + length + 3s;
    for (;;) {
        bool all = true;
        for (auto& r : s.rigs) {
            std::lock_guard lock(r.sink.mutex);
            all = all && r.sink.windows.size() >= windows;
        }
        if (all || Clock::now() > deadline) break;
        std::this_thread::sleep_for(10ms);
    }
    std::vector<Window> heard[3];
    for (int i = 0; i < 3; ++i) {
        Rig& r = s.rigs[i];
        {
            std::lock_guard lock(r.sink.mutex);
            r.sink.armed = r.sink.holding = false;
            r.sink.concealed = nullptr;
            heard[i].swap(r.sink.windows);
        }
        r.source.on = false;
    }
    const Freezes freezes = watch.stop();
    Held held;
    held.freezes_watched = watch.watched();
    held.freezes = freezes.size();
    for (const auto& f : freezes) held.longest_freeze_ms = std::max(held.longest_freeze_ms, (f.to_s - f.from_s) * 1000);
    std::vector<Gap> own;
    held.own = judge(heard[2], {}, freezes, s.crossing_ms[2], &own);
    const double start_ms = heard[2].empty() ? 0 : heard[2].front().at_ms;
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        std::vector<Gap> gaps;
        HeldTone t = judge(heard[d], own, freezes, s.crossing_ms[d], &gaps);
        // Where each gap of more than half a frame fell, and the pauses near it.
        for (const Gap& g : gaps) {
            if (g.windows * LEVEL_WINDOW_MS < 10) continue;
            std::string concealed;
            for (std::size_t w : concealing_windows(heard[d], g))
                concealed += " " + std::to_string(static_cast<long>(heard[d][w].at_ms - g.from_ms));
            std::string near;
            for (const auto& f : freezes)
                if (std::fabs(f.from_s * 1000 - g.from_ms) < 500)
                    near += " " + std::to_string(static_cast<long>(f.from_s * 1000 - g.from_ms)) + "+" +
                            std::to_string(static_cast<long>((f.to_s - f.from_s) * 1000));
            std::printf("  %s: %.1f ms gap at %.0f ms%s%s; concealments begun at (ms from the gap):%s; pauses "
                        "(start from the gap, ms + length):%s\n",
                        name(d), g.windows * LEVEL_WINDOW_MS, g.from_ms - start_ms,
                        shared_with(own, g) ? ", the test's streams too" : "",
                        near_freeze(g, freezes, s.crossing_ms[d]) ? ", excused" : "",
                        concealed.empty() ? " none" : concealed.c_str(), near.empty() ? " none" : near.c_str());
        }
        VoipApp& receiver = d == RADIO_TO_OPERATOR ? *s.op : *s.radio;
        if (receiver.link) {
            const FrameQueue& q = *receiver.link->playback;
            t.longest_dry_ms = static_cast<double>(q.longest_dry_samples.load()) * 1000.0 / SAMPLE_RATE;
            t.underruns = q.underruns.load() - before[d].underruns;
            t.shed = q.dropped_quiet.load() - before[d].shed;
            t.concealed = q.concealed.load() - before[d].concealed;
            t.late = q.late.load() - before[d].late;
            t.grown = q.grown.load() - before[d].grown;
            t.longest_concealed_run = q.longest_concealed_run.load();
            t.longest_lost_run = q.longest_lost_run.load();
            t.target_frames = q.target_frames.load();
        }
        held.through[d] = t;
    }
    return held;
}

JitteryRelay::Counts TwoNodeLoopback::relay_counts() const {
    return s_->relay ? s_->relay->counts() : JitteryRelay::Counts{};
}

void TwoNodeLoopback::stop() {
    State& s = *s_;
    for (auto& r : s.rigs) r.close();
    if (s.radio) stop_streaming(*s.radio);
    if (s.op) stop_streaming(*s.op);
    s.radio.reset();
    s.op.reset();
    s.relay.reset();
    s.netns.reset();
    // A stream's close left to its own thread must end before SDL goes down, or both close the device.
    for (int i = 0; i < 500 && platform::pending_audio_closes() > 0; ++i) std::this_thread::sleep_for(10ms);
    if (s.sdl_up) SDL_Quit();
    s.sdl_up = false;
    s.server.stop();
    if (!s.dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(s.dir, ec);
        s.dir.clear();
    }
}

}  // namespace velmora::loopback
