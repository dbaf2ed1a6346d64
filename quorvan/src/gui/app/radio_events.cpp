/*
 * Applies the link's events to the App and pushes the App's stored state to the radio when it
 * first answers. drain_radio_events empties the queue; the first event that is not a status
 * triggers push_radio_state, and each event then goes through apply_radio_event. Meter, scope and
 * status events are handled at once, while reported settings must first pass reply_accepted, so
 * they don't undo what the user has just changed. Work for later in the frame is returned in
 * DrainOutcome.
 */
#include "gui/app/radio_events.hpp"

#include <algorithm>

#include "gui/app/control_fields.hpp"
#include "gui/app/link_ops.hpp"

namespace quorvan {

using Tag = RadioEvent::Tag;
using Cmd = RadioCommand::Tag;
using platform::gui::GuiContext;

namespace {

// Searched for inside a status text, so words before or after it do not matter.
constexpr std::string_view kServerLost = "Liaison serveur perdue";

// A one-byte value, stored when it differs.
bool take_value(std::uint8_t& field, std::uint8_t v) {
    if (field == v) return false;
    field = v;
    return true;
}

// The result says whether the value changed; the transmit event uses it to update the LEDs only on
// a real change.
bool take_switch(bool& field, bool v) {
    if (field == v) return false;
    field = v;
    return true;
}

void load_active_vfo(App& app) {
    const bool b = app.active_vfo != 0;
    app.frequency = b ? app.frequency_b : app.frequency_a;
    app.mode = b ? app.mode_b : app.mode_a;
    app.filter = b ? app.filter_b : app.filter_a;
    app.is_data_mode = b ? app.is_data_mode_b : app.is_data_mode_a;
    app.frequency_text = format_frequency_text(app.frequency);
}

// Null for a kind with no field here; the caller then drops the reading.
std::uint8_t* meter_field(MeterReadings& m, std::uint8_t kind) {
    switch (kind) {
        case 0x02: return &m.s_meter;
        case 0x11: return &m.power;
        case 0x12: return &m.swr;
        case 0x13: return &m.alc;
        case 0x14: return &m.compression;
        default: return nullptr;
    }
}

}  // namespace

// The order matters: the frequency, mode and data commands name no VFO, so each group follows the
// SelectVfo it belongs to. The active VFO is selected again afterwards, or the radio would be left
// on the second one. PTT goes last, once the frequencies, modes and levels have been queued.
std::vector<RadioCommand> radio_state_commands(const App& app) {
    using C = RadioCommand;
    const auto level = [](Cmd t, std::uint8_t v) { return C::with_value(t, v); };
    const auto on = [](Cmd t, bool v) { return C::with_switch(t, v); };
    std::vector<RadioCommand> commands{
        level(Cmd::SelectVfo, 0),
        C::set_frequency(app.frequency_a),
        C::set_mode(app.mode_a, app.filter_a),
        on(Cmd::SetDataMode, app.is_data_mode_a),
        level(Cmd::SelectVfo, 1),
        C::set_frequency(app.frequency_b),
        C::set_mode(app.mode_b, app.filter_b),
        on(Cmd::SetDataMode, app.is_data_mode_b),
        level(Cmd::SelectVfo, app.active_vfo),
        on(Cmd::SetSplit, app.split_active),
    };
    for (const ControlField& f : kControlFields)
        if (!is_usb_level(f)) commands.push_back(control_command(app, f));
    commands.push_back(on(Cmd::SetScope, app.scope.enabled));
    commands.push_back(C::set_scope_span(app.scope.span));
    for (const ControlField& f : kControlFields)
        if (is_usb_level(f)) commands.push_back(control_command(app, f));
    commands.push_back(on(Cmd::SetPtt, app.transmitting));
    return commands;
}

void push_radio_state(App& app) {
    // Set before anything is sent; drain_radio_events tests this flag, so the push is not repeated
    // for the next event.
    app.radio_answered = true;
    app.reconnect_attempts = 0;
    for (const RadioCommand& c : radio_state_commands(app)) send_command(app, c);
}

bool reply_accepted(const App& app, platform::SteadyTime now) {
    // A report 400 ms after the user's last action is refused, one at exactly 500 ms is accepted.
    return platform::elapsed_since(now, app.last_user_action) >= kUserActionGuard;
}

void apply_radio_event(App& app, RadioEvent& ev, platform::SteadyTime now, DrainOutcome& out) {
    switch (ev.tag) {
        case Tag::Meter:
            if (std::uint8_t* f = meter_field(app.meters, ev.kind)) take_value(*f, ev.value);
            return;
        case Tag::ScopeWave:
            push_scope_line(app.scope, ev.wave);
            return;
        case Tag::ScopeSpan:
            apply_reported_span(app.scope, ev.span, app.last_user_action, now);
            return;
        case Tag::Status:
            // Over a network link, a status that does not mention the lost server asks for a
            // resync and its text is dropped. In Local mode, or when the server is lost, the text
            // is kept, and a later one in the same drain replaces it. Moving the text out is why
            // the event is taken by non-const reference.
            if (app.connection_mode != ConnectionMode::Local && ev.text.find(kServerLost) == std::string::npos)
                out.resync_requested = true;
            else
                out.pending_status = std::move(ev.text);
            return;
        default:
            break;
    }
    // The events below carry settings the user can also change, so they are ignored during the
    // guard time. They are dropped, not kept for later.
    if (!reply_accepted(app, now)) return;

    const bool b = app.active_vfo != 0;
    switch (ev.tag) {
        case Tag::Frequency: {
            // A change of the program's own that has not gone out yet is newer
            // than what the radio says; it is sent on the next frame.
            if (app.frequency != app.last_sent_frequency) return;
            // Compared before the assignments below; afterwards the two would be equal. A report
            // of the same frequency causes no EiBi refresh.
            const bool changed = ev.frequency != app.frequency;
            (b ? app.frequency_b : app.frequency_a) = ev.frequency;
            app.frequency = ev.frequency;
            // The radio's own value: writing it back would pull the dial back.
            app.last_sent_frequency = ev.frequency;
            app.frequency_text = format_frequency_text(ev.frequency);
            if (changed) out.eibi_refresh = true;
            return;
        }
        case Tag::Mode: {
            // An unknown mode byte drops the whole event, its filter and data flag included, so
            // the three stay consistent.
            const auto mode = operating_mode_from_byte(ev.mode);
            if (!mode) return;
            (b ? app.mode_b : app.mode_a) = *mode;
            (b ? app.filter_b : app.filter_a) = ev.filter;
            (b ? app.is_data_mode_b : app.is_data_mode_a) = ev.on;
            app.mode = *mode;
            app.filter = ev.filter;
            app.is_data_mode = ev.on;
            return;
        }
        case Tag::ActiveVfo: {
            app.active_vfo = ev.value;
            load_active_vfo(app);
            // The radio switched on its own: our copy of that VFO is not a change to send.
            app.last_sent_frequency = app.frequency;
            return;
        }
        case Tag::Split:
            take_switch(app.split_active, ev.on);
            return;
        case Tag::Transmit:
            // The LEDs are updated after the field has its new value.
            if (take_switch(app.transmitting, ev.on)) update_rc28_leds(app);
            return;
        default:
            break;
    }
    // The remaining tags are looked up in the control tables; one without an entry changes
    // nothing. A field holds either a flag, fed from ev.on, or a level, fed from ev.value.
    const RadioControl* control = control_for_event(ev.tag);
    const ControlField* field = control ? control_field(control->command) : nullptr;
    if (!field) return;
    if (field->flag)
        take_switch(app.*field->flag, ev.on);
    else
        take_value(app.*field->level, ev.value);
}

DrainOutcome drain_radio_events(App& app, GuiContext& ctx) {
    DrainOutcome out;
    RadioEvent ev;
    while (app.event_receiver && app.event_receiver->try_recv(ev) == platform::RecvStatus::Value) {
        // A status is not taken as an answer from the radio. The push comes before the event is
        // applied, so the radio is sent the stored values and not the one it has just reported.
        if (ev.tag != Tag::Status && !app.radio_answered) push_radio_state(app);
        apply_radio_event(app, ev, ctx.clock().now(), out);
        // Starts the next receive from an empty event, as the text may have been moved out.
        ev = RadioEvent{};
    }
    return out;
}

}  // namespace quorvan
