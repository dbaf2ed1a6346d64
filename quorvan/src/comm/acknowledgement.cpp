/*
 * Matches the radio's OK and NG replies, which do not name a command, to what was sent, using a
 * queue of waits in the order written. Writes append to the queue; take_frame pops the front on OK
 * or NG, and a read's data clears the queue up to that read. An OK for a set is turned into the
 * events a report of it would give, returned only for commands that came from a port. Reports and
 * acknowledged sets both update known_, the last known contents of the two VFOs. Writes must be
 * recorded in sending order, or an OK is credited to the wrong command.
 */
#include "comm/acknowledgement.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "comm/civ_frame.hpp"
#include "comm/command_encoding.hpp"
#include "comm/radio_controls.hpp"

namespace quorvan {

namespace {

using Cmd = RadioCommand::Tag;
using Tag = RadioEvent::Tag;

// PTT and split carry their state outside the controls table; every other
// value the radio reports back is a row of it.
constexpr auto kValueReports = [] {
    std::array<ValueReport, 2 + kRadioControls.size()> out{};
    out[0] = {Cmd::SetPtt, Tag::Transmit, true};
    out[1] = {Cmd::SetSplit, Tag::Split, true};
    for (std::size_t i = 0; i < kRadioControls.size(); ++i) {
        const RadioControl& c = kRadioControls[i];
        // Attenuation is treated as a switch: it is compared and reported through ev.on and the
        // low bit of the value, not as a level.
        out[2 + i] = {c.command, c.event, c.form == ControlForm::Switch || c.form == ControlForm::Attenuation};
    }
    return out;
}();

// The pointer refers to the static table and stays valid; null means the command has no row there.
const ValueReport* value_report(Cmd c) {
    for (const ValueReport& r : kValueReports)
        if (r.command == c) return &r;
    return nullptr;
}

// Only the lowest bit counts: 1 and 3 are on, 0 and 2 are off.
bool bit(const RadioCommand& c) { return (c.value & 1) != 0; }

RadioEvent frequency_event(std::uint64_t hz) {
    RadioEvent ev;
    ev.tag = Tag::Frequency;
    ev.frequency = hz;
    return ev;
}

// In a Mode event, ev.on carries the data flag; learn and event_confirms read it the same way.
RadioEvent mode_event(const RadioKnowledge::Mode& m) {
    RadioEvent ev;
    ev.tag = Tag::Mode;
    ev.mode = m.mode;
    ev.filter = m.filter;
    ev.on = m.data;
    return ev;
}

// What the selected VFO holds, as reports.
void report_vfo(const RadioKnowledge::Vfo& vfo, std::vector<RadioEvent>& out) {
    // Values not learned yet are skipped, so an unknown VFO yields no events.
    if (vfo.frequency) out.push_back(frequency_event(*vfo.frequency));
    if (vfo.mode) out.push_back(mode_event(*vfo.mode));
}

}  // namespace

// Frequency and mode are stored in whichever VFO is active, so an ActiveVfo event has to be
// learned before the values that belong to it.
void RadioKnowledge::learn(const RadioEvent& ev) {
    switch (ev.tag) {
        case Tag::Frequency: current().frequency = ev.frequency; break;
        case Tag::Mode: current().mode = Mode{ev.mode, ev.filter, ev.on}; break;
        case Tag::ActiveVfo: active = ev.value == 0 ? 0 : 1; break;
        default: break;
    }
}

std::span<const ValueReport> value_reports() { return kValueReports; }

bool event_confirms(const RadioEvent& ev, const RadioCommand& cmd) {
    switch (cmd.tag) {
        case Cmd::SetFrequency: return ev.tag == Tag::Frequency && ev.frequency == cmd.frequency;
        // The data flag is not compared here, and SetDataMode in turn ignores mode and filter.
        case Cmd::SetMode: return ev.tag == Tag::Mode && ev.mode == cmd.value && ev.filter == cmd.value2;
        case Cmd::SetDataMode: return ev.tag == Tag::Mode && ev.on == bit(cmd);
        case Cmd::SelectVfo: return ev.tag == Tag::ActiveVfo && ev.value == (cmd.value == 0 ? 0 : 1);
        default: break;
    }
    const ValueReport* r = value_report(cmd.tag);
    if (!r || ev.tag != r->event) return false;
    return r->is_switch ? ev.on == bit(cmd) : ev.value == cmd.value;
}

// Must list the same special cases as event_confirms: where this returns false, no event can
// confirm the command.
bool has_confirming_event(const RadioCommand& cmd) {
    switch (cmd.tag) {
        case Cmd::SetFrequency:
        case Cmd::SetMode:
        case Cmd::SetDataMode:
        case Cmd::SelectVfo: return true;
        default: return value_report(cmd.tag) != nullptr;
    }
}

void AckTracker::read_written(std::span<const std::uint8_t> request, platform::SteadyTime now) {
    forget_old(now);
    Wait w;
    w.at = now;
    // A longer request is cut to the array's size, and that prefix is what answers are compared
    // with. An empty one cannot match any data and leaves by OK, NG or age.
    w.request_size = static_cast<std::uint8_t>(std::min(request.size(), w.request.size()));
    std::copy_n(request.begin(), w.request_size, w.request.begin());
    waits_.push_back(w);
}

void AckTracker::command_written(const RadioCommand& cmd, const EngineState& state, platform::SteadyTime now) {
    forget_old(now);
    std::size_t frames = 1;
    if (cmd.tag == Cmd::Shutdown) return;
    if (cmd.tag != Cmd::SetPower) {
        // Encoding is done only to count frames, on a throwaway state that shares just the
        // address, so the caller's state stays untouched.
        EngineState scratch;
        scratch.civ_address = state.civ_address;
        frames = encode_command(cmd, scratch).size();
    }
    for (std::size_t i = 0; i < frames; ++i) {
        Wait w;
        w.at = now;
        // Only the last frame carries the command. With two frames, the first OK removes a blank
        // wait and yields nothing, and the second yields the events.
        if (i + 1 == frames) {
            w.set = cmd;
            // Copied at writing time because the state may have changed by the time the OK
            // arrives.
            w.data_filter = state.remembered_filter;
            w.civ_address = state.civ_address;
            w.data_mode = state.data_mode;
        }
        waits_.push_back(w);
    }
}

// Stops at the first wait young enough, which relies on times being appended in increasing order.
// A wait exactly kAnswerWait old is kept.
void AckTracker::forget_old(platform::SteadyTime now) {
    while (!waits_.empty() && platform::elapsed_since(now, waits_.front().at) > kAnswerWait) waits_.pop_front();
}

std::vector<RadioEvent> AckTracker::acknowledged(const Wait& w) {
    const RadioCommand& c = *w.set;
    std::vector<RadioEvent> out;
    switch (c.tag) {
        case Cmd::SetFrequency:
            // A frequency outside the limits for the radio's address gives no event, even though
            // it was acknowledged.
            if (c.frequency >= kBottomFrequencyHz && c.frequency <= top_frequency_for_address(w.civ_address))
                out.push_back(frequency_event(c.frequency));
            break;
        case Cmd::SetMode:
            if (operating_mode_from_byte(c.value)) {
                // SetMode says nothing of the data flag, so the known one is kept, or the one
                // noted at writing if no mode is known.
                const auto& known = known_.current().mode;
                out.push_back(mode_event({c.value, c.value2, known ? known->data : w.data_mode}));
            }
            break;
        // Switching data on reports the filter remembered at writing; switching it off keeps the
        // known filter.
        case Cmd::SetDataMode:
            // A data flag means nothing without the mode it goes with.
            if (const auto& known = known_.current().mode)
                out.push_back(mode_event({known->mode, bit(c) ? w.data_filter : known->filter, bit(c)}));
            break;
        case Cmd::SelectVfo: {
            RadioEvent ev;
            ev.tag = Tag::ActiveVfo;
            ev.value = c.value == 0 ? 0 : 1;
            out.push_back(ev);
            // known_.active still names the old VFO here, hence the direct index. ActiveVfo is
            // already first in out, so the learning loop below switches before storing these
            // values.
            report_vfo(known_.vfos[ev.value], out);
            break;
        }
        case Cmd::ExchangeVfo:
            // The contents trade places while the active index stays, so the selected VFO now
            // reports what the other one held.
            std::swap(known_.vfos[0], known_.vfos[1]);
            report_vfo(known_.current(), out);
            break;
        case Cmd::EqualizeVfo:
            // The selected VFO is unchanged, so there is nothing to report.
            known_.vfos[1 - known_.active] = known_.current();
            break;
        default:
            if (const ValueReport* r = value_report(c.tag)) {
                RadioEvent ev;
                ev.tag = r->event;
                if (r->is_switch)
                    ev.on = bit(c);
                else
                    ev.value = c.value;
                out.push_back(ev);
            }
            break;
    }
    // Runs before the origin check, so the program's own sets update known_ too although their
    // events are then dropped.
    for (const RadioEvent& ev : out) known_.learn(ev);
    // The program's own sets are shown already; only outside software needs them reported.
    if (!c.from_port) {
        out.clear();
    } else if (c.tag == Cmd::SelectVfo || c.tag == Cmd::ExchangeVfo) {
        vfo_reread_ = true;
    }
    return out;
}

std::vector<RadioEvent> AckTracker::take_frame(std::span<const std::uint8_t> frame, const RadioEvent* parsed,
                                               platform::SteadyTime now) {
    forget_old(now);
    // Learned before the address check, so unsolicited reports count as well.
    if (parsed) known_.learn(*parsed);
    // Unsolicited reports go to everyone (00); answers come to the controller.
    if (frame.size() < 6 || frame[2] != kControllerAddress) return {};
    const std::uint8_t command = frame[4];
    if (frame.size() == 6 && (command == kCivOk || command == kCivNg)) {
        if (waits_.empty()) return {};
        // Copied before the pop, which destroys the queued element.
        const Wait w = waits_.front();
        waits_.pop_front();
        // An NG uses up its wait just as an OK does, keeping later replies aligned.
        if (command == kCivNg || !w.set) return {};
        return acknowledged(w);
    }
    // A read's data: that read is answered, and whatever was asked before it
    // has had its answer or lost it.
    const auto body = frame.subspan(4, frame.size() - 5);
    const auto answered = std::find_if(waits_.begin(), waits_.end(), [&](const Wait& w) {
        return !w.set && w.request_size > 0 && body.size() >= w.request_size &&
               std::equal(w.request.begin(), w.request.begin() + w.request_size, body.begin());
    });
    // With set A, read B and set C waiting, data for B removes A and B and leaves C at the front.
    // Without a match the queue stays as it is.
    if (answered != waits_.end()) waits_.erase(waits_.begin(), answered + 1);
    return {};
}

}  // namespace quorvan
