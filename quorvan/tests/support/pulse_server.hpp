#pragma once
// A private user-mode PulseAudio with null sinks standing for the sound cards
// of a station: started in a directory of its own, stopped with the fixture,
// never left running. The process's PULSE_SERVER points at it meanwhile.
//
//   radio's USB card: playback "USB Audio CODEC" (sink radio_tx) and capture
//     "USB Audio CODEC" (the monitor of sink radio_rx, where a test plays what
//     the radio receives);
//   PC: playback "Haut-parleurs" (sink speakers) and capture "Microphone" (the
//     monitor of sink mic_feed, where a test plays what the user says).
// Every card is mono, 16-bit, 48000 Hz unless the test asks for other formats.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "freeze_watch.hpp"
#include "working_dir.hpp"

namespace testsupport {

struct CardFormat {
    std::uint32_t rate = 48000;
    std::uint16_t channels = 1;
    const char* sample = "s16le";  // PulseAudio's name
};
struct StationCards {
    CardFormat radio, speakers, microphone;
};

// The formats a station's cards come in: all alike, and a radio codec at
// 48 kHz stereo beside PC cards at 44.1 kHz mono.
struct NamedCards {
    const char* name;
    StationCards cards;
};
extern const NamedCards kStationCardSets[2];
// A test named by its card set, not its bytes.
inline void PrintTo(const NamedCards& set, std::ostream* os) { *os << set.name; }

class PulseServer {
public:
    explicit PulseServer(const StationCards& cards = {});
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty when it runs; else why not (no pulseaudio installed...).
    const std::string& problem() const { return problem_; }

    // pactl with these arguments; its standard output, none when it failed.
    std::optional<std::string> pactl(const std::string& args) const;
    // Plays mono float samples at 48000 Hz into a sink and records, for
    // `record_seconds`, the monitors of that sink (input) and of another
    // (output), both recorders started together and put on one time line.
    struct Recording {
        std::vector<float> input, output;
        double output_later_ms;  // how much later the output's first sample was taken than the input's
        double output_start_s = 0;  // steady clock, when the output's first sample was taken
    };
    Recording play_and_record(const std::string& play_sink, const std::vector<float>& samples,
                              const std::string& record_sink, double record_seconds) const;
    std::string module_of_sink(const std::string& sink) const;

private:
    void keep_sinks_awake(const StationCards& cards);

    TempDir dir_;
    std::string server_;
    std::string problem_;
    std::optional<std::string> previous_server_;
    std::vector<pid_t> keepers_;  // one silent stream per sink
};

// A sine of `hz` at `amplitude`, `seconds` long, 48000 Hz.
std::vector<float> sine_tone(double hz, double amplitude, double seconds);
// The level of one frequency (Goertzel), as an amplitude.
double tone_level(const std::vector<float>& x, double hz);
double rms(const std::vector<float>& x);
// The first sample whose magnitude passes `threshold`; none when none does.
std::optional<std::size_t> onset(const std::vector<float>& x, float threshold);

// A 1 kHz tone played into sink `into` comes out of sink `out_of`: its bin
// 20 dB above 500 Hz and 2 kHz, its level within 3 dB of the input's (test
// failures otherwise). Gives the onset-to-onset latency in ms, -1 without one.
double expect_tone_passes(const PulseServer& pulse, const std::string& into, const std::string& out_of);

// How a long 1 kHz tone came through a bridge.
struct CarriedTone {
    double pitch_hz = 0;      // strongest bin between 950 and 1050 Hz, 1 Hz steps
    double level_db = 0;      // steady output level against the input's
    double over_500_db = 0;   // the 1 kHz bin over the 500 Hz bin
    double over_2000_db = 0;
    std::size_t quiet_windows = 0;  // 5 ms windows under half the median window level
    std::size_t windows = 0;
    std::size_t input_quiet_windows = 0;  // the same of the tone played, as recorded
    // Of the quiet windows, those in the wake of a moment the machine itself
    // stood still (FreezeWatch): no bridge's fault.
    std::size_t frozen_quiet_windows = 0;
    std::size_t quiet_20ms_windows = 0, frozen_quiet_20ms_windows = 0;  // the same of 20 ms windows
    std::size_t freezes = 0;
    double longest_freeze_ms = 0;
    bool freezes_watched = false;
    double first_quiet_ms = -1;           // where the first quiet window starts, after the output's onset
    double start_delay_ms = -1;  // output onset after input onset
    double end_delay_ms = -1;    // output end after input end
    // How long the machine stood still from 1.5 s before the tone's end to
    // its end at the output: the bridge's delay holds such a stop until its
    // margin rule, taking a second to judge, drops it.
    double late_stop_ms = 0;
    double recorders_apart_ms = 0;  // output recording's start after the input recording's
};
// Plays a 1 kHz tone of `seconds` into sink `into` and measures it out of `out_of`.
CarriedTone carry_tone(const PulseServer& pulse, const std::string& into, const std::string& out_of, double seconds);
// The bounds a bridge must keep (test failures otherwise), and the figures
// printed: pitch, level, no quiet 20 ms window but where the machine stood
// still. `timing`: also no quiet 5 ms window but there, the tone ending
// within 200 ms and its delay moving by less than 50 ms (plus a late stop).
void expect_carried(const CarriedTone& t, const std::string& what, bool timing = true);
// Counts windows of `window` samples in [from, to) whose RMS is under half
// the median one; `where` gets the first sample of each.
std::size_t quiet_windows(const std::vector<float>& x, std::size_t from, std::size_t to, std::size_t window,
                          std::size_t* windows = nullptr, std::optional<std::size_t>* first = nullptr,
                          std::vector<std::size_t>* where = nullptr);

}  // namespace testsupport
