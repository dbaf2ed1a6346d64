/*
 * Carries settings between the program and CI-V frames, using the rows of kRadioControls as the
 * only description of each control. Going out, a row found by command tag lets control_frame
 * encode a value according to the row's form. Coming in, control_for_reply picks the row from the
 * frame's bytes and parse_control decodes the value into that row's event. No state is kept, and
 * the row pointers handed out point into the constant table.
 */
#include "comm/radio_controls.hpp"

#include "comm/civ_codec.hpp"

namespace quorvan {

namespace {

constexpr std::uint8_t kUsbLevelSub = 0x05;

// Drops the closing FD: in a nine-byte frame with first = 6, 9 - 1 - 6 leaves two BCD bytes. The
// frame must be longer than `first`, or the unsigned count wraps, so parse_control checks the
// length beforehand.
std::uint8_t level_from(std::span<const std::uint8_t> f, std::size_t first) {
    return bcd_to_level(f.subspan(first, f.size() - 1 - first));
}

}  // namespace

const RadioControl* control_for_command(RadioCommand::Tag tag) {
    for (const RadioControl& c : kRadioControls)
        if (c.command == tag) return &c;
    return nullptr;
}

const RadioControl* control_for_event(RadioEvent::Tag tag) {
    for (const RadioControl& c : kRadioControls)
        if (c.event == tag) return &c;
    return nullptr;
}

std::vector<std::uint8_t> control_frame(const RadioControl& c, std::uint8_t a, std::uint8_t value) {
    switch (c.form) {
        case ControlForm::Level: return build_civ_frame(a, c.cmd, c.sub, level_to_bcd(value));
        case ControlForm::Byte: {
            const std::uint8_t data[] = {value};
            return build_civ_frame(a, c.cmd, c.sub, data);
        }
        case ControlForm::Switch: {
            const std::uint8_t data[] = {static_cast<std::uint8_t>(value & 1)};
            return build_civ_frame(a, c.cmd, c.sub, data);
        }
        // Bit 0 shifted by 5 gives 0x20, which reads as 20 in BCD; an even value gives 0x00.
        case ControlForm::Attenuation: {
            // The radio takes the attenuation in dB as BCD: 20 dB or none.
            const auto x = static_cast<std::uint8_t>((value & 1) << 5);
            return build_civ_frame(a, c.cmd, std::nullopt, std::span(&x, 1));
        }
        case ControlForm::UsbLevel: {
            const auto bcd = level_to_bcd(value);
            const std::uint8_t data[] = {0x00, c.sub, bcd[0], bcd[1]};
            return build_civ_frame(a, c.cmd, kUsbLevelSub, data);
        }
    }
    return {};
}

// Several rows share a command byte, so the sub-command decides. 1C 00 matches no row, as the
// tuner is 1C 01, and parse_content goes on to treat it as a transmit report.
const RadioControl* control_for_reply(std::span<const std::uint8_t> f) {
    if (f.size() < 6) return nullptr;
    for (const RadioControl& c : kRadioControls) {
        if (c.cmd != f[4]) continue;
        switch (c.form) {
            case ControlForm::Attenuation: return &c;
            case ControlForm::UsbLevel:
                if (f.size() >= 8 && f[5] == kUsbLevelSub && f[6] == 0x00 && f[7] == c.sub) return &c;
                break;
            default:
                if (f[5] == c.sub) return &c;
                break;
        }
    }
    return nullptr;
}

std::optional<RadioEvent> parse_control(const RadioControl& c, std::span<const std::uint8_t> f) {
    const std::size_t n = f.size();
    RadioEvent ev;
    ev.tag = c.event;
    switch (c.form) {
        case ControlForm::Level:
            if (n < 8) return std::nullopt;
            ev.value = level_from(f, 6);
            return ev;
        case ControlForm::Byte:
            if (n < 7) return std::nullopt;
            ev.value = f[6];
            return ev;
        case ControlForm::Switch:
            if (n < 7) return std::nullopt;
            ev.on = f[6] == 0x01;
            return ev;
        case ControlForm::Attenuation:
            if (n < 7) return std::nullopt;
            // With no sub-command, the data byte sits at 5 instead of 6.
            ev.on = f[5] == 0x20;
            return ev;
        case ControlForm::UsbLevel:
            // Eleven bytes are four of header, 1A 05 00 and the item, two BCD digits pairs and FD.
            if (n < 11) return std::nullopt;
            ev.value = level_from(f, 8);
            return ev;
    }
    return std::nullopt;
}

}  // namespace quorvan
