#include <limits>

#include "gui/app/frame_steps.hpp"
#include "gui/app/link_ops.hpp"

namespace quorvan {

namespace {

// frequency + steps x step, held at the signed 64-bit limits.
std::int64_t knob_target(std::uint64_t frequency, std::uint64_t step, std::int16_t steps) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const std::int64_t base = frequency > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(frequency);
    const std::int64_t s = step > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(step);
    std::int64_t delta = 0;
    if (__builtin_mul_overflow(s, static_cast<std::int64_t>(steps), &delta)) delta = steps < 0 ? kMin : kMax;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(base, delta, &sum)) sum = delta < 0 ? kMin : kMax;
    return sum;
}

bool linked_and_answered(const App& app) { return app.link_running && app.radio_answered; }

void on_buttons(App& app, const Rc28Event& e) {
    // Button 1 keys the transmitter while it is held.
    if (e.buttons[0] != app.transmitting) {
        app.transmitting = e.buttons[0];
        if (linked_and_answered(app))
            send_command(app, RadioCommand::with_switch(RadioCommand::Tag::SetPtt, app.transmitting));
        update_rc28_leds(app);
    }
    if (e.buttons[1]) {
        app.active_vfo = app.active_vfo == 0 ? 1 : 0;
        if (linked_and_answered(app))
            send_command(app, RadioCommand::with_value(RadioCommand::Tag::SelectVfo, app.active_vfo));
    }
    if (e.buttons[2]) {
        app.tuner = !app.tuner;
        if (linked_and_answered(app))
            send_command(app, RadioCommand::with_switch(RadioCommand::Tag::SetTuner, app.tuner));
    }
}

}  // namespace

void handle_knob_events(App& app, platform::gui::GuiContext& ctx) {
    if (!app.knob_receiver) return;
    while (std::optional<Rc28Event> e = app.knob_receiver->try_recv()) {
        switch (e->tag) {
        case Rc28Event::Tag::Tune:
            set_frequency(app, knob_target(app.frequency, app.vfo_step, e->steps), ctx.clock());
            break;
        case Rc28Event::Tag::Connected:
            app.knob_connected = e->connected;
            update_rc28_leds(app);
            break;
        case Rc28Event::Tag::Buttons: on_buttons(app, *e); break;
        }
    }
}

}  // namespace quorvan
