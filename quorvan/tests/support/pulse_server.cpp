#include "pulse_server.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

PulseServer::PulseServer() : dir_("quorvan_pulse") {
    const std::string d = dir_.path().string();
    server_ = "unix:" + d + "/pulse/native";
    if (const char* old = std::getenv("PULSE_SERVER")) previous_server_ = old;
    if (!run("command -v pulseaudio >/dev/null")) {
        problem_ = "pulseaudio is not installed";
        return;
    }
    const std::string env = "env HOME=" + d + " XDG_RUNTIME_DIR=" + d + " PULSE_RUNTIME_PATH=" + d + "/pulse ";
    if (!run(env + "pulseaudio -D -n --exit-idle-time=-1 --realtime=no --high-priority=no --use-pid-file=yes "
                   "--disable-shm=yes -L module-native-protocol-unix 2>/dev/null")) {
        problem_ = "pulseaudio did not start";
        return;
    }
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
    const char* modules[] = {
        "module-null-sink sink_name=radio_rx rate=48000 channels=1 sink_properties=device.description=RadioFeed",
        "module-null-sink sink_name=mic_feed rate=48000 channels=1 sink_properties=device.description=MicFeed",
        "module-null-sink sink_name=radio_tx rate=48000 channels=1 "
        "\"sink_properties=\\\"device.description='USB Audio CODEC'\\\"\"",
        "module-null-sink sink_name=speakers rate=48000 channels=1 sink_properties=device.description=Haut-parleurs",
        "module-remap-source master=radio_rx.monitor source_name=radio_capture "
        "\"source_properties=\\\"device.description='USB Audio CODEC'\\\"\"",
        "module-remap-source master=mic_feed.monitor source_name=mic source_properties=device.description=Microphone",
    };
    for (const char* m : modules)
        if (!pactl(std::string("load-module ") + m)) problem_ = std::string("cannot load ") + m;
    pactl("set-default-sink speakers");
    pactl("set-default-source mic");
}

PulseServer::~PulseServer() {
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
std::vector<float> read_floats(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> x(bytes.size() / 4);
    std::memcpy(x.data(), bytes.data(), x.size() * 4);
    return x;
}
}  // namespace

PulseServer::Recording PulseServer::play_and_record(const std::string& play_sink, const std::vector<float>& samples,
                                                    const std::string& record_sink, double record_seconds) const {
    const auto in = dir_.path() / "play.raw";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    const std::string fmt = " --format=float32le --rate=48000 --channels=1 --latency-msec=10 ";
    const auto record = [&](const std::string& sink, const std::filesystem::path& to) {
        return "timeout " + std::to_string(record_seconds) + " parec --server=" + server_ + " -d " + sink +
               ".monitor" + fmt + "> " + to.string() + " 2>/dev/null; true";
    };
    const auto input = dir_.path() / "input.raw", output = dir_.path() / "output.raw";
    std::thread recorders([&] { run("{ " + record(play_sink, input) + "; } & { " + record(record_sink, output) + "; }; wait"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run("pacat -p --server=" + server_ + " -d " + play_sink + fmt + in.string() + " 2>/dev/null");
    recorders.join();
    return {read_floats(input), read_floats(output)};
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
    return (static_cast<double>(*start_out) - static_cast<double>(*start_in)) / 48.0;
}

}  // namespace testsupport
