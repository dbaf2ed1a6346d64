/*
 * Runs the keyer's cycle as a state machine that is polled: each step compares the time since the
 * phase began with the phase's length and moves from starting to transmitting, then back and forth
 * between receiving and transmitting. The state lives in app.keyer, while app.transmitting doubles
 * as a check, since a value that does not fit the phase stops the cycle.
 */
#include "gui/keyer/beacon.hpp"

#include <algorithm>

#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

// Without a link the command is dropped, not queued; callers have already set the matching flag in
// App.
void send_switch(App& app, RadioCommand::Tag tag, bool on) {
    if (app.link_running) send_command(app, RadioCommand::with_switch(tag, on));
}

void begin_transmit_phase(App& app, const KeyerSlot& slot, platform::SteadyTime now, bool report,
                          const KeyerSound& sound) {
    KeyerState& k = app.keyer;
    k.phase = BeaconPhase::Transmitting;
    k.phase_started = now;
    k.phase_length = keyer_seconds_to_duration(slot.tx_duration, default_keyer_slot(0).tx_duration);
    // Sent before the transmitter is keyed, so the mode is requested first. It stays on through
    // the receive phases, until stop_beacon.
    if (slot.mandatory_data_mode) {
        app.is_data_mode = true;
        app.last_user_action = now;
        send_switch(app, RadioCommand::Tag::SetDataMode, true);
    }
    app.transmitting = true;
    app.last_user_action = now;
    send_switch(app, RadioCommand::Tag::SetPtt, true);

    // The transmitter is already on here: a slot without a sound file still transmits for its full
    // length, in silence.
    if (platform::trim_unicode_space(slot.mp3_path).empty() || !sound) return;
    KeyerSoundStart started = sound(k.chosen_card, slot.mp3_path);
    // A stream that opened clears the old message, even if playback then fails.
    if (started.stream_opened) k.message.reset();
    if (started.playback) {
        k.playback = std::move(started.playback);
        return;
    }
    // `report` is true only for the phase after Starting, so failures in later rounds set no
    // message.
    k.playback.reset();
    if (report && started.error_key)
        k.message = tr(app.language, std::string(started.error_key)) + ": " + started.error_text;
}

void end_transmit_phase(App& app, const KeyerSlot& slot, platform::SteadyTime now) {
    KeyerState& k = app.keyer;
    k.playback.reset();
    k.phase = BeaconPhase::Receiving;
    k.phase_started = now;
    k.phase_length = keyer_seconds_to_duration(slot.rx_interval, default_keyer_slot(0).rx_interval);
    app.transmitting = false;
    app.last_user_action = now;
    send_switch(app, RadioCommand::Tag::SetPtt, false);
}

}  // namespace

void run_beacon_step(App& app, platform::Clock& clock, const KeyerSound& sound) {
    KeyerState& k = app.keyer;
    if (!k.running) return;
    const platform::SteadyTime now = clock.now();
    k.selected_slot = std::min(k.selected_slot, kKeyerSlotCount - 1);
    // Only the next phase sees an edited duration, as phase_length was fixed when the current one
    // began.
    const KeyerSlot slot = k.slots[k.selected_slot];
    const bool phase_over = platform::elapsed_since(now, k.phase_started) >= k.phase_length;
    switch (k.phase) {
        case BeaconPhase::Starting:
            begin_transmit_phase(app, slot, now, true, sound);
            break;
        case BeaconPhase::Transmitting:
            if (!app.transmitting) stop_beacon(app, clock);
            else if (phase_over) end_transmit_phase(app, slot, now);
            break;
        case BeaconPhase::Receiving:
            if (app.transmitting) stop_beacon(app, clock);
            else if (phase_over) begin_transmit_phase(app, slot, now, false, sound);
            break;
    }
}

void stop_beacon(App& app, platform::Clock& clock) {
    KeyerState& k = app.keyer;
    k.running = false;
    // Back to Starting, so the next run transmits at once instead of resuming a phase.
    k.phase = BeaconPhase::Starting;
    k.playback.reset();
    app.is_data_mode = false;
    app.transmitting = false;
    app.last_user_action = clock.now();
    send_switch(app, RadioCommand::Tag::SetPtt, false);
    send_switch(app, RadioCommand::Tag::SetDataMode, false);
}

PhaseProgress phase_progress(const KeyerState& keyer, platform::SteadyTime now) {
    const auto seconds = [](platform::Duration d) {
        return static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 1e9);
    };
    PhaseProgress p;
    p.elapsed = seconds(platform::elapsed_since(now, keyer.phase_started));
    const float total = seconds(keyer.phase_length);
    // With a length of 8 s, 2 s in gives 6 s remaining and 0.25; at 10 s the limits hold these at
    // 0 and 1, while `elapsed` still reads 10.
    p.remaining = std::max(total - p.elapsed, 0.0f);
    p.fraction = total > 0 ? std::min(p.elapsed / total, 1.0f) : 1.0f;
    return p;
}

}  // namespace quorvan
