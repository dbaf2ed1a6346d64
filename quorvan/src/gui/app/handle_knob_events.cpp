#include "gui/app/frame_steps.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/view_layout/floating_windows.hpp"

namespace quorvan {

namespace {

bool linked_and_answered(const App& app) { return app.link_running && app.radio_answered; }

// True when the VFO window shows something else now.
bool on_buttons(App& app, const Rc28Event& e) {
    bool shown_changed = false;
    // Button 1 keys the transmitter while it is held.
    if (e.buttons[0] != app.transmitting) {
        app.transmitting = e.buttons[0];
        if (linked_and_answered(app))
            send_command(app, RadioCommand::with_switch(RadioCommand::Tag::SetPtt, app.transmitting));
        update_rc28_leds(app);
    }
    if (e.buttons[1]) {
        app.active_vfo = app.active_vfo == 0 ? 1 : 0;
        shown_changed = true;
        if (linked_and_answered(app))
            send_command(app, RadioCommand::with_value(RadioCommand::Tag::SelectVfo, app.active_vfo));
    }
    if (e.buttons[2]) {
        app.tuner = !app.tuner;
        shown_changed = true;
        if (linked_and_answered(app))
            send_command(app, RadioCommand::with_switch(RadioCommand::Tag::SetTuner, app.tuner));
    }
    return shown_changed;
}

}  // namespace

void handle_knob_events(App& app, platform::gui::GuiContext& ctx) {
    if (!app.knob_receiver) return;
    // The knob is no input to any window: the VFO window is told when what it shows moved.
    bool vfo_changed = false;
    while (std::optional<Rc28Event> e = app.knob_receiver->try_recv()) {
        switch (e->tag) {
        case Rc28Event::Tag::Tune: {
            const std::uint64_t before = app.frequency;
            set_frequency(app, knob_target(app.frequency, e->steps, app.vfo_step), ctx.clock());
            vfo_changed |= app.frequency != before;
            break;
        }
        case Rc28Event::Tag::Connected:
            app.knob_connected = e->connected;
            update_rc28_leds(app);
            break;
        case Rc28Event::Tag::Buttons: vfo_changed |= on_buttons(app, *e); break;
        }
    }
    if (vfo_changed) ctx.request_repaint_of(floating_window_id(FloatingWindow::Vfo));
}

}  // namespace quorvan
