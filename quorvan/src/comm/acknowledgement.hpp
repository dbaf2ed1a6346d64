#pragma once
// What the radio's acknowledgements stand for. The radio answers in the order
// it was asked (a set gets FB or FA, a read its data or FA), so an FB or FA
// belongs to the oldest write still waiting for its answer. A set that a
// virtual port passed on is reported back once the radio has taken it, as if
// the radio had reported the new value itself: the port's reads and the GUI
// show it at once, and the port knows that its set was done.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "comm/engine_state.hpp"
#include "comm/radio_types.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// A write that got no answer within this long is taken as lost.
inline constexpr platform::Duration kAnswerWait = std::chrono::seconds(1);

// The radio's VFOs as its answers told them, in the order it gave them.
struct RadioKnowledge {
    struct Mode {
        std::uint8_t mode;
        std::uint8_t filter;
        bool data;
    };
    struct Vfo {
        std::optional<std::uint64_t> frequency;
        std::optional<Mode> mode;
    };
    std::array<Vfo, 2> vfos;
    std::uint8_t active = 0;  // 0 VFO A, 1 VFO B

    Vfo& current() { return vfos[active]; }
    const Vfo& current() const { return vfos[active]; }
    void learn(const RadioEvent& ev);
};

// A value command and the report that carries the same value.
struct ValueReport {
    RadioCommand::Tag command;
    RadioEvent::Tag event;
    bool is_switch;  // the value is the report's `on`, else its `value`
};
std::span<const ValueReport> value_reports();

// True when `ev` reports what `cmd` asked of the radio: the report that
// confirms it. Commands that no single report describes have none.
bool event_confirms(const RadioEvent& ev, const RadioCommand& cmd);
bool has_confirming_event(const RadioCommand& cmd);

class AckTracker {
public:
    // A read written to the radio; `request` is what follows FE FE a E0, FD excluded.
    void read_written(std::span<const std::uint8_t> request, platform::SteadyTime now);
    // A command carried out: one wait per frame it writes. `state` is the
    // engine's state after writing it.
    void command_written(const RadioCommand& cmd, const EngineState& state, platform::SteadyTime now);

    // One accepted frame from the radio and the parser's event for it. Learns
    // from both; gives the reports that stand for the acknowledgement of a
    // virtual port's set, in order (none for anything else).
    std::vector<RadioEvent> take_frame(std::span<const std::uint8_t> frame, const RadioEvent* parsed,
                                       platform::SteadyTime now);

    // A virtual port's VFO select or exchange was taken: the VFO now selected
    // is to be read at once. True once per such acknowledgement.
    bool take_vfo_reread() { return std::exchange(vfo_reread_, false); }

    const RadioKnowledge& knowledge() const { return known_; }

private:
    struct Wait {
        platform::SteadyTime at;
        std::optional<RadioCommand> set;  // absent for a read, and for all but a command's last frame
        std::array<std::uint8_t, 4> request{};
        std::uint8_t request_size = 0;
        std::uint8_t data_filter = 1;   // the filter a SetDataMode on wrote
        std::uint8_t civ_address = 0;   // bounds of an acknowledged frequency
        bool data_mode = false;         // the engine's flag, for a mode set on a radio not yet read
    };
    void forget_old(platform::SteadyTime now);
    std::vector<RadioEvent> acknowledged(const Wait& w);

    std::deque<Wait> waits_;
    RadioKnowledge known_;
    bool vfo_reread_ = false;
};

}  // namespace quorvan
