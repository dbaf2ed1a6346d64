#include "pulse_server.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>

#include "poll_until.hpp"

namespace testsupport {

namespace {

// Runs a command of fixed words and our own paths; its output.
std::optional<std::string> run(const std::string& command) {
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    const int status = ::pclose(p);
    if (status != 0) return std::nullopt;
    return out;
}

}  // namespace

namespace {
std::string format_args(const CardFormat& f) {
    return " rate=" + std::to_string(f.rate) + " channels=" + std::to_string(f.channels) + " format=" + f.sample + " ";
}
}  // namespace

const NamedCards kStationCardSets[2] = {
    {"EqualStereo", {{48000, 2, "s16le"}, {48000, 2, "s16le"}, {48000, 2, "s16le"}}},
    {"Mixed", {{48000, 2, "s16le"}, {44100, 1, "float32le"}, {44100, 1, "s16le"}}},
};

PulseServer::PulseServer(const StationCards& cards) : dir_("quorvan_pulse") {
    const std::string d = dir_.path().string();
    server_ = "unix:" + d + "/pulse/native";
    if (const char* old = std::getenv("PULSE_SERVER")) previous_server_ = old;
    if (!run("command -v pulseaudio >/dev/null")) {
        problem_ = "pulseaudio is not installed";
        return;
    }
    const std::string env = "env HOME=" + d + " XDG_RUNTIME_DIR=" + d + " PULSE_RUNTIME_PATH=" + d + "/pulse ";
    // Real-time and high priority as a desktop's sound server runs (each
    // falls back to normal scheduling where the system refuses it): with
    // neither, a busy machine held the server's threads off long enough for a
    // sink to play silence while the program's streams had their samples.
    if (!run(env + "pulseaudio -D -n --exit-idle-time=-1 --realtime=yes --high-priority=yes --use-pid-file=yes "
                   "-L module-native-protocol-unix 2>/dev/null")) {
        problem_ = "pulseaudio did not start";
        return;
    }
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
    const std::string radio = format_args(cards.radio), speakers = format_args(cards.speakers),
                      mic = format_args(cards.microphone);
    const std::string modules[] = {
        "module-null-sink sink_name=radio_rx" + radio + "sink_properties=device.description=RadioFeed",
        "module-null-sink sink_name=mic_feed" + mic + "sink_properties=device.description=MicFeed",
        "module-null-sink sink_name=radio_tx" + radio + "\"sink_properties=\\\"device.description='USB Audio CODEC'\\\"\"",
        "module-null-sink sink_name=speakers" + speakers + "sink_properties=device.description=Haut-parleurs",
        "module-remap-source master=radio_rx.monitor source_name=radio_capture "
        "\"source_properties=\\\"device.description='USB Audio CODEC'\\\"\"",
        "module-remap-source master=mic_feed.monitor source_name=mic source_properties=device.description=Microphone",
    };
    for (const std::string& m : modules)
        if (!pactl("load-module " + m)) problem_ = "cannot load " + m;
    pactl("set-default-sink speakers");
    pactl("set-default-source mic");
    if (problem_.empty()) keep_sinks_awake(cards);
}

// A null sink no stream asks a latency of renders 2 s at a time: a stream
// connecting waits out that block, and its monitor delivers 2 s at once. A
// card's driver runs on short periods instead. A stream of silence per sink,
// asking for about the latency the program's own playback asks, holds each
// sink there from before anything else connects (suspended meanwhile, so no
// long block is under way when it resumes). Its samples are of another type
// than the sink's: left alone on a sink, a stream of the sink's own format is
// passed through as it came, and SDL's capture of such a monitor then got
// only about three quarters of real time.
void PulseServer::keep_sinks_awake(const StationCards& cards) {
    const std::pair<const char*, const CardFormat*> sinks[] = {
        {"radio_rx", &cards.radio}, {"mic_feed", &cards.microphone}, {"radio_tx", &cards.radio}, {"speakers", &cards.speakers}};
    for (const auto& [sink, format] : sinks) pactl(std::string("suspend-sink ") + sink + " 1");
    for (const auto& [sink, format] : sinks) {
        const std::vector<std::string> words = {"pacat", "-p", "--raw", "--server=" + server_, "--device=" + std::string(sink),
                                                "--format=" + std::string(std::strcmp(format->sample, "float32le") == 0 ? "s16le" : "float32le"), "--rate=" + std::to_string(format->rate),
                                                "--channels=" + std::to_string(format->channels), "--latency-msec=40",
                                                "--client-name=keeper"};
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 0, "/dev/zero", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "pacat", &io, nullptr, argv.data(), environ) == 0) keepers_.push_back(pid);
        posix_spawn_file_actions_destroy(&io);
    }
    const auto count_lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    if (keepers_.size() != std::size(sinks) ||
        !poll_until(std::chrono::seconds(20), [&] {
            return count_lines(pactl("list short sink-inputs").value_or("")) == static_cast<long>(std::size(sinks));
        }, std::chrono::milliseconds(50)))
        problem_ = "the sinks' keeper streams did not connect";
    for (const auto& [sink, format] : sinks) pactl(std::string("suspend-sink ") + sink + " 0");
}

PulseServer::~PulseServer() {
    for (pid_t k : keepers_) ::kill(k, SIGTERM);
    for (pid_t k : keepers_) ::waitpid(k, nullptr, 0);
    std::ifstream pidfile(dir_.path() / "pulse" / "pid");
    pid_t pid = 0;
    if (pidfile >> pid && pid > 0) {
        ::kill(pid, SIGTERM);
        poll_until(std::chrono::seconds(5), [&] { return ::kill(pid, 0) != 0; }, std::chrono::milliseconds(20));
        if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    }
    if (previous_server_) ::setenv("PULSE_SERVER", previous_server_->c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
}

std::optional<std::string> PulseServer::pactl(const std::string& args) const {
    return run("pactl --server=" + server_ + " " + args + " 2>/dev/null");
}

std::string PulseServer::module_of_sink(const std::string& sink) const {
    const std::string list = pactl("list short modules").value_or("");
    std::size_t at = list.find("sink_name=" + sink + " ");
    if (at == std::string::npos) return "";
    const std::size_t line = list.rfind('\n', at);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    return list.substr(start, list.find('\t', start) - start);
}

namespace {
// Records with a command writing float samples at 48000 Hz to its output,
// noting when each piece arrives: sample 0 was taken no later than the
// earliest arrival less the samples before it. Two recorders started apart
// (each process takes its own time to start and connect, up to a tenth of a
// second on a busy machine) are put on one time line by it.
struct TimedRecording {
    std::vector<float> samples;
    double start_s = 0;  // steady clock, of sample 0
};
TimedRecording record_timed(const std::string& command) {
    TimedRecording r;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    std::string bytes;
    char buf[8192];
    double start = 1e300;
    for (ssize_t got; (got = ::read(::fileno(p), buf, sizeof buf)) > 0;) {
        bytes.append(buf, static_cast<std::size_t>(got));
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        start = std::min(start, now - static_cast<double>(bytes.size() / 4) / 48000.0);
    }
    ::pclose(p);
    r.samples.resize(bytes.size() / 4);
    std::memcpy(r.samples.data(), bytes.data(), r.samples.size() * 4);
    r.start_s = start;
    return r;
}
}  // namespace

PulseServer::Recording PulseServer::play_and_record(const std::string& play_sink, const std::vector<float>& samples,
                                                    const std::string& record_sink, double record_seconds) const {
    const auto in = dir_.path() / "play.raw";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    const auto record = [&](const std::string& sink) {
        return "exec timeout " + std::to_string(record_seconds) + " parec --server=" + server_ + " -d " + sink +
               ".monitor --format=float32le --rate=48000 --channels=1 --latency-msec=10 2>/dev/null";
    };
    TimedRecording input, output;
    std::thread input_recorder([&] { input = record_timed(record(play_sink)); });
    std::thread output_recorder([&] { output = record_timed(record(record_sink)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The player keeps a deep buffer: a loaded machine must not put gaps in what is played.
    run("pacat -p --server=" + server_ + " -d " + play_sink +
        " --format=float32le --rate=48000 --channels=1 --latency-msec=200 " + in.string() + " 2>/dev/null");
    input_recorder.join();
    output_recorder.join();
    Recording r{std::move(input.samples), std::move(output.samples), 0, output.start_s};
    if (!r.input.empty() && !r.output.empty()) r.output_later_ms = (output.start_s - input.start_s) * 1000;
    return r;
}

std::vector<float> sine_tone(double hz, double amplitude, double seconds) {
    std::vector<float> x(static_cast<std::size_t>(seconds * 48000));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000));
    return x;
}

double tone_level(const std::vector<float>& x, double hz) {
    if (x.empty()) return 0;
    const double w = 2 * std::numbers::pi * hz / 48000, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

std::optional<std::size_t> onset(const std::vector<float>& x, float threshold) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return i;
    return std::nullopt;
}

namespace {
double db(double a, double b) { return 20 * std::log10(std::max(a, 1e-9) / std::max(b, 1e-9)); }
}  // namespace

double expect_tone_passes(const PulseServer& pulse, const std::string& into, const std::string& out_of) {
    const auto tone = sine_tone(1000, 0.5, 1.5);
    const auto rec = pulse.play_and_record(into, tone, out_of, 3.0);
    const auto start_in = onset(rec.input, 0.1f);
    const auto start_out = onset(rec.output, 0.1f);
    EXPECT_TRUE(start_in && start_out) << into << " to " << out_of << ": input " << rec.input.size() << " output "
                                       << rec.output.size();
    if (!start_in || !start_out) return -1;
    // 0.5 s of the steady tone, 0.2 s after its onset.
    const std::size_t from = *start_out + 9600;
    if (rec.output.size() < from + 24000) {
        ADD_FAILURE() << into << " to " << out_of << ": recording too short";
        return -1;
    }
    const std::vector<float> steady(rec.output.begin() + static_cast<std::ptrdiff_t>(from),
                                    rec.output.begin() + static_cast<std::ptrdiff_t>(from + 24000));
    const double k1 = tone_level(steady, 1000);
    EXPECT_GT(db(k1, tone_level(steady, 500)), 20) << into << " to " << out_of;
    EXPECT_GT(db(k1, tone_level(steady, 2000)), 20) << into << " to " << out_of;
    EXPECT_LT(std::fabs(db(rms(steady), 0.5 / std::sqrt(2.0))), 3) << into << " to " << out_of;
    return (static_cast<double>(*start_out) - static_cast<double>(*start_in)) / 48.0 + rec.output_later_ms;
}

std::size_t quiet_windows(const std::vector<float>& x, std::size_t from, std::size_t to, std::size_t window,
                          std::size_t* windows, std::optional<std::size_t>* first, std::vector<std::size_t>* where) {
    to = std::min(to, x.size());
    std::vector<double> levels;
    for (std::size_t at = from; at + window <= to; at += window)
        levels.push_back(rms(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(at),
                                                x.begin() + static_cast<std::ptrdiff_t>(at + window))));
    if (windows) *windows = levels.size();
    if (levels.empty()) return 0;
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double half = sorted[sorted.size() / 2] / 2;
    const auto quiet = std::find_if(levels.begin(), levels.end(), [&](double l) { return l < half; });
    if (first && quiet != levels.end()) *first = from + static_cast<std::size_t>(quiet - levels.begin()) * window;
    if (where)
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (levels[i] < half) where->push_back(from + i * window);
    return static_cast<std::size_t>(std::count_if(levels.begin(), levels.end(), [&](double l) { return l < half; }));
}

namespace {
// The last sample whose magnitude passes `threshold`.
std::optional<std::size_t> offset(const std::vector<float>& x, float threshold) {
    for (std::size_t i = x.size(); i-- > 0;)
        if (std::fabs(x[i]) > threshold) return i;
    return std::nullopt;
}
}  // namespace

CarriedTone carry_tone(const PulseServer& pulse, const std::string& into, const std::string& out_of, double seconds) {
    CarriedTone r;
    const auto tone = sine_tone(1000, 0.5, seconds);
    FreezeWatch watch;
    const auto rec = pulse.play_and_record(into, tone, out_of, seconds + 2.5);
    const auto freezes = watch.stop();
    r.freezes_watched = watch.watched();
    r.freezes = freezes.size();
    for (const auto& f : freezes) r.longest_freeze_ms = std::max(r.longest_freeze_ms, (f.to_s - f.from_s) * 1000);
    const auto in_on = onset(rec.input, 0.1f), out_on = onset(rec.output, 0.1f);
    const auto in_off = offset(rec.input, 0.1f), out_off = offset(rec.output, 0.1f);
    if (!in_on || !out_on || !in_off || !out_off) return r;
    r.recorders_apart_ms = rec.output_later_ms;
    r.start_delay_ms = (static_cast<double>(*out_on) - static_cast<double>(*in_on)) / 48.0 + rec.output_later_ms;
    r.end_delay_ms = (static_cast<double>(*out_off) - static_cast<double>(*in_off)) / 48.0 + rec.output_later_ms;
    const double in_end_s = rec.output_start_s - rec.output_later_ms / 1000 + static_cast<double>(*in_off) / 48000,
                 out_end_s = rec.output_start_s + static_cast<double>(*out_off) / 48000;
    for (const auto& f : freezes)
        if (f.to_s > in_end_s - 1.5 && f.from_s < out_end_s) r.late_stop_ms += (f.to_s - f.from_s) * 1000;
    // The steady part: 100 ms after the onset to 100 ms before the end.
    const std::size_t from = *out_on + 4800, to = *out_off > 4800 ? *out_off - 4800 : 0;
    if (to <= from + 48000) return r;
    std::optional<std::size_t> first;
    std::vector<std::size_t> quiet;
    r.quiet_windows = quiet_windows(rec.output, from, to, 240, &r.windows, &first, &quiet);
    if (first) r.first_quiet_ms = static_cast<double>(*first - *out_on) / 48.0;
    // A stopped machine leaves the streams' buffers to run dry. A bridge whose
    // capture ran dry waits for its next playback period (43 ms) to start
    // again, and what it plays reaches the card through the server's buffer
    // (43 ms): a gap can end about 90 ms after the machine went on (the
    // recording's time line is good to 30 ms).
    const auto frozen = [&](std::size_t at, double window_s) {
        const double t = rec.output_start_s + static_cast<double>(at) / 48000;
        return std::any_of(freezes.begin(), freezes.end(), [&](const FreezeWatch::Freeze& f) {
            return t + window_s > f.from_s - 0.030 && t < f.to_s + 0.150;
        });
    };
    r.frozen_quiet_windows = static_cast<std::size_t>(std::count_if(quiet.begin(), quiet.end(), [&](std::size_t at) { return frozen(at, 0.005); }));
    std::vector<std::size_t> quiet_20ms;
    r.quiet_20ms_windows = quiet_windows(rec.output, from, to, 960, nullptr, nullptr, &quiet_20ms);
    r.frozen_quiet_20ms_windows = static_cast<std::size_t>(std::count_if(quiet_20ms.begin(), quiet_20ms.end(), [&](std::size_t at) { return frozen(at, 0.020); }));
    // Where, after the output's onset, to find a cause.
    if (!quiet.empty()) {
        const double onset_s = rec.output_start_s + static_cast<double>(*out_on) / 48000;
        std::string text;
        for (const std::size_t at : quiet) text += " " + std::to_string(static_cast<long>((at - *out_on) / 48));
        text += " ms; the machine stood still at";
        for (const auto& f : freezes)
            text += " " + std::to_string(static_cast<long>((f.from_s - onset_s) * 1000)) + "+" +
                    std::to_string(static_cast<long>((f.to_s - f.from_s) * 1000));
        std::printf("  quiet windows at%s ms\n", text.c_str());
    }
    r.input_quiet_windows = quiet_windows(rec.input, *in_on + 4800, *in_off - 4800, 240);
    const std::vector<float> steady(rec.output.begin() + static_cast<std::ptrdiff_t>(from),
                                    rec.output.begin() + static_cast<std::ptrdiff_t>(from + 48000));
    double best = 0;
    for (int hz = 950; hz <= 1050; ++hz) {
        const double l = tone_level(steady, hz);
        if (l > best) {
            best = l;
            r.pitch_hz = hz;
        }
    }
    const double k1 = tone_level(steady, 1000);
    r.over_500_db = db(k1, tone_level(steady, 500));
    r.over_2000_db = db(k1, tone_level(steady, 2000));
    r.level_db = db(rms(steady), 0.5 / std::sqrt(2.0));
    return r;
}

void expect_carried(const CarriedTone& t, const std::string& what, bool timing) {
    std::printf("%s: pitch %.0f Hz, level %.2f dB, 500 Hz -%.1f dB, 2 kHz -%.1f dB, %zu of %zu 5 ms windows quiet (%zu in the input, the first %.0f ms in), "
                "delay %.1f ms at the start, %.1f ms at the end (recorders %.1f ms apart); machine stood still %zu times, "
                "longest %.1f ms%s, %zu quiet windows after it, %.1f ms in the tone's last 1.5 s; %zu 20 ms windows quiet, %zu after it\n",
                what.c_str(), t.pitch_hz, t.level_db, t.over_500_db, t.over_2000_db, t.quiet_windows, t.windows, t.input_quiet_windows, t.first_quiet_ms,
                t.start_delay_ms, t.end_delay_ms, t.recorders_apart_ms, t.freezes, t.longest_freeze_ms,
                t.freezes_watched ? "" : " (not watched: no real-time scheduling)", t.frozen_quiet_windows, t.late_stop_ms,
                t.quiet_20ms_windows, t.frozen_quiet_20ms_windows);
    EXPECT_NEAR(t.pitch_hz, 1000, 10) << what;
    EXPECT_LT(std::fabs(t.level_db), 3) << what;
    EXPECT_GT(t.over_500_db, 20) << what;
    EXPECT_GT(t.over_2000_db, 20) << what;
    EXPECT_GT(t.windows, 1000u) << what;
    EXPECT_EQ(t.quiet_20ms_windows - t.frozen_quiet_20ms_windows, 0u) << what;
    if (!timing) return;
    EXPECT_EQ(t.quiet_windows - t.frozen_quiet_windows, 0u) << what;
    EXPECT_GE(t.end_delay_ms, 0) << what;
    EXPECT_LT(t.end_delay_ms, 200) << what;
    EXPECT_GT(t.end_delay_ms - t.start_delay_ms, -50) << what;
    EXPECT_LT(t.end_delay_ms - t.start_delay_ms, 50 + t.late_stop_ms) << what;
}

}  // namespace testsupport
