#include "comm/reply_parser.hpp"

#include "comm/civ_codec.hpp"
#include "comm/civ_frame.hpp"
#include "comm/radio_controls.hpp"

namespace quorvan {

namespace {

using Tag = RadioEvent::Tag;
using Frame = std::span<const std::uint8_t>;

RadioEvent event_of(Tag tag) {
    RadioEvent ev;
    ev.tag = tag;
    return ev;
}

RadioEvent level_event(Tag tag, std::uint8_t value) {
    RadioEvent ev = event_of(tag);
    ev.value = value;
    return ev;
}

RadioEvent switch_event(Tag tag, bool on) {
    RadioEvent ev = event_of(tag);
    ev.on = on;
    return ev;
}

// The data between the given position and the end mark.
std::uint8_t level_from(Frame f, std::size_t first) {
    return bcd_to_level(f.subspan(first, f.size() - 1 - first));
}

// Hundreds of Hz up to the tens of MHz: the digits the scope's span uses.
std::uint32_t half_span_from(Frame f, std::size_t first) {
    const std::uint8_t b1 = f[first], b2 = f[first + 1], b3 = f[first + 2];
    return (b1 >> 4) * 1'000u + (b1 & 0x0F) * 100u + (b2 >> 4) * 100'000u + (b2 & 0x0F) * 10'000u +
           (b3 >> 4) * 10'000'000u + (b3 & 0x0F) * 1'000'000u;
}

std::optional<RadioEvent> span_event(std::uint32_t half_span) {
    const ScopeSpan* s = scope_span_of_half(half_span);
    if (!s) return std::nullopt;
    RadioEvent ev = event_of(Tag::ScopeSpan);
    ev.span = s->full_span_hz;
    return ev;
}

std::optional<RadioEvent> parse_scope(Frame f, EngineState& state) {
    const std::size_t n = f.size();
    if (n < 9) return std::nullopt;
    const std::uint8_t sub = f[5];
    if (sub == 0x15) {
        if (n < 13) return std::nullopt;
        return span_event(half_span_from(f, 8));
    }
    if (sub != 0x00) return std::nullopt;

    const std::uint8_t division = f[7];
    if (division == 0x01) {
        state.wave.clear();
        // The first division carries the scope's set-up; its span is worth
        // reporting in centre and scroll-centre modes only.
        const bool centred = n >= 22 && (f[9] == 0x00 || f[9] == 0x02);
        if (centred) return span_event(half_span_from(f, 16));
        return std::nullopt;
    }
    if (division >= 0x02 && division <= 0x11) {
        // A division of nine bytes has no samples at all.
        if (n > 10) state.wave.insert(state.wave.end(), f.begin() + 9, f.end() - 1);
        if (state.wave.size() >= kScopeSweepSize) {
            RadioEvent ev = event_of(Tag::ScopeWave);
            ev.wave.assign(state.wave.begin(), state.wave.end());
            state.wave.clear();
            return ev;
        }
    }
    return std::nullopt;
}

std::optional<RadioEvent> parse_frequency(Frame f, const EngineState& state) {
    if (f.size() < 11) return std::nullopt;
    // A digit above 9 is a line fault, not a frequency to tune to.
    if (!is_bcd(f.subspan<5, 5>())) return std::nullopt;
    const std::uint64_t hz = bcd_to_frequency(f.subspan<5, 5>());
    if (hz < kBottomFrequencyHz || hz > top_frequency_for_address(state.civ_address)) return std::nullopt;
    RadioEvent ev = event_of(Tag::Frequency);
    ev.frequency = hz;
    return ev;
}

std::optional<RadioEvent> parse_mode(Frame f, const EngineState& state) {
    const std::size_t n = f.size();
    if (n < 8) return std::nullopt;
    if (!operating_mode_from_byte(f[5])) return std::nullopt;
    RadioEvent ev = event_of(Tag::Mode);
    ev.mode = f[5];
    if (n == 8) {
        // The short reply has no data flag: the last one we set stands.
        ev.filter = f[6];
        ev.on = state.data_mode;
    } else {
        ev.on = f[6] == 0x01;
        ev.filter = f[7];
    }
    return ev;
}

std::optional<RadioEvent> parse_transmit(Frame f, EngineState& state) {
    if (f.size() < 7) return std::nullopt;
    const bool on = f[6] == 0x01;
    if (f[5] == 0x00) {
        state.transmitting_flag = on;
        return switch_event(Tag::Transmit, on);
    }
    return std::nullopt;
}

std::optional<RadioEvent> parse_content(Frame f, EngineState& state) {
    if (const RadioControl* c = control_for_reply(f)) return parse_control(*c, f);
    const std::size_t n = f.size();
    switch (f[4]) {
        case civ::kScope: return parse_scope(f, state);
        case civ::kReadFrequency:
        case civ::kTransceiveFrequency: return parse_frequency(f, state);
        case civ::kReadMode:
        case civ::kTransceiveMode: return parse_mode(f, state);
        case civ::kVfo:
            if (n < 7 || f[5] > 0x01) return std::nullopt;
            select_engine_vfo(state, f[5]);
            return level_event(Tag::ActiveVfo, f[5]);
        case civ::kSplit:
            if (n < 7) return std::nullopt;
            return switch_event(Tag::Split, f[5] == 0x01);
        case civ::kMeter: {
            if (n < 8) return std::nullopt;
            RadioEvent ev = level_event(Tag::Meter, level_from(f, 6));
            ev.kind = f[5];
            return ev;
        }
        case civ::kTransmit: return parse_transmit(f, state);
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<RadioEvent> parse_reply(std::span<const std::uint8_t> frame, EngineState& state,
                                      platform::SteadyTime now) {
    state.last_accepted_frame = now;
    // Any frame from the radio, an FB or FA included, proves it is awake.
    state.radio_active = true;
    state.waking = false;

    if (state.wave.capacity() < kWaveBufferCapacity) state.wave.reserve(kWaveBufferCapacity);
    // The scanner only hands over frames of six bytes or more.
    if (frame.size() < 6) return std::nullopt;
    return parse_content(frame, state);
}

RadioEvent clone_radio_event(const RadioEvent& ev) { return ev; }

bool MeterReadingsShown::wakes(const RadioEvent& ev) {
    if (ev.tag == RadioEvent::Tag::Status) last.fill(-1);
    if (ev.tag != RadioEvent::Tag::Meter) return true;
    std::int16_t& before = last[ev.kind];
    if (before == ev.value) return false;
    before = ev.value;
    return true;
}

void emit_radio_event(RadioEvent ev, const platform::Sender<RadioEvent>& event_sender,
                      const RepaintHandle& repaint,
                      const std::vector<platform::Sender<RadioEvent>>& proxy_senders, MeterReadingsShown& shown) {
    // A GUI that has disconnected drops the copy; the engine and the ports go on.
    if (event_sender.send(clone_radio_event(ev)) && shown.wakes(ev)) repaint();
    for (const auto& proxy : proxy_senders) proxy.send(clone_radio_event(ev));
}

}  // namespace quorvan
