/*
 * Drains the queued RC-28 events and turns them into tuning, VFO, tuner and transmit changes. The
 * App's own state changes even with no link, while commands go out only when the link runs and the
 * radio has answered. Tuning sends nothing from here: set_frequency changes the App's frequency,
 * and the paced send of the frame puts it on the wire.
 */
#include "gui/app/frame_steps.hpp"
#include "gui/app/link_ops.hpp"

namespace quorvan {

namespace {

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
            set_frequency(app, knob_target(app.frequency, e->steps, app.vfo_step), ctx.clock());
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
