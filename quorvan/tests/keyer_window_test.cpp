// The keyer window drawn headless and driven with the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_working_dir.hpp"
#include "command_tap.hpp"
#include "database/settings_store.hpp"
#include "gui/app/language.hpp"
#include "gui/keyer/beacon.hpp"
#include "gui/keyer/keyer_import.hpp"
#include "gui/keyer/keyer_window.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "gui/view_layout/view_keys.hpp"
#include "headless_window.hpp"
#include "imgui_id_path.hpp"
#include "imgui_internal.h"
#include "platform/fake_audio_devices.hpp"
#include "platform/gui/fake_context.hpp"
#include "platform/gui/text.hpp"

namespace quorvan {
namespace {

using Child = testsupport::ChildWindow;
using Step = testsupport::IdStep;
using Tag = RadioCommand::Tag;

// Draws the keyer window without a display and clicks items by their ImGui id. Settings go to the
// test's working directory, radio commands to a tap and sound cards come from a fake layer.
class KeyerWindow : public testsupport::AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        app = load_quietly();
        layer.outputs.resize(2);
        layer.outputs[0].card.name = "USB Audio CODEC";
        layer.outputs[1].card.name = "Haut-parleurs";
        // The default is the card that is not the codec, so the automatic choice and the fallback
        // lead to different status texts.
        layer.default_output = 1;
        app.audio_devices = &layer;
        select_keyer_output_card(app.keyer, list_audio_devices(layer));
        commands.attach(app, true);
        // One frame has to be drawn before items can be located.
        frame();
    }
    std::string text(const char* key) { return platform::gui::display_text(tr(app.language, key)); }
    std::string frame() { return window.frame(); }
    // An id depends on the window and the ids pushed around the item, so it is worked out by a
    // probe that runs inside the draw callback.
    ImGuiID item_id(std::initializer_list<Step> path, const char* label) {
        ImGuiID id = 0;
        probe = [&] { id = testsupport::id_along(path, label); };
        frame();
        // The probe refers to this function's locals and would be left dangling in the next frame.
        probe = nullptr;
        return id;
    }
    void click_id(ImGuiID id, const char* what) {
        const auto at = window.locate(id, 10, 6);
        ASSERT_TRUE(at) << what;
        window.click(*at);
    }
    void click_item(std::initializer_list<Step> path, const char* label) { click_id(item_id(path, label), label); }
    void click_slot(int i) {
        // In ImGui the id starts again at "###", so a slot's id stays the same when its label is
        // edited.
        click_item({Child{"keyer_slots"}}, ("###keyer_slot_" + std::to_string(i)).c_str());
    }
    // The button's text is part of its id path, so START and STOP are two ids even though both end
    // in "##toggle". Clicking one while the other is shown finds nothing.
    void click_toggle(const char* key) { click_item({text(key).c_str()}, "##toggle"); }
    // An entry of the open card combo, whose popup is a window of its own.
    ImGuiID card_entry_id(int index, const std::string& label) {
        const ImGuiID popup = ImHashStr("##Combo_00");
        // Rebuilds the id the way ImGui nests it: the popup window's name, then the entry's index
        // as a pushed integer, then its label.
        return ImHashStr(label.c_str(), 0, ImHashData(&index, sizeof index, popup));
    }
    std::string stored(const char* key) {
        const SettingsMap map = load_settings();
        const auto it = map.find(key);
        return it == map.end() ? "(absent)" : it->second;
    }

    // Declared before the app, which holds a pointer to it.
    platform::FakeAudioDevices layer;
    platform::gui::FakeGuiContext ctx{clock_};
    App app;
    testsupport::CommandTap commands;
    std::function<void()> probe;
    // Declared last, since its callback draws with the app, the context and the probe, and calls
    // the probe after the window if one is set.
    testsupport::HeadlessWindow window{{600, 560}, [this] {
                                           draw_keyer_window(app, ctx);
                                           if (probe) probe();
                                       }};
};

TEST_F(KeyerWindow, RunningLocksSlotsAndEditorButNotCardOrStop) {
    EXPECT_EQ(app.keyer.card_status, "Auto (Icom) : USB Audio CODEC");
    // A message from before; choosing another slot has to clear it.
    app.keyer.message = "ancienne erreur";
    click_slot(2);
    EXPECT_EQ(app.keyer.selected_slot, 2u);
    EXPECT_FALSE(app.keyer.message);

    click_toggle("btn_start_loop");
    ASSERT_TRUE(app.keyer.running);
    EXPECT_EQ(app.keyer.phase, BeaconPhase::Starting);
    run_beacon_step(app, clock_, nullptr);
    ASSERT_EQ(app.keyer.phase, BeaconPhase::Transmitting);
    // Takes the commands sent by the start out of the tap, so that the comparison after STOP sees
    // those of the stop alone.
    commands.sent();

    click_slot(4);
    EXPECT_EQ(app.keyer.selected_slot, 2u);
    click_item({}, text("chk_mandatory_data_mode").c_str());
    EXPECT_TRUE(app.keyer.slots[2].mandatory_data_mode);
    // The setting is missing from the store as well, so the locked box neither changed the slot
    // nor saved it.
    EXPECT_EQ(stored("keyer_datamode_2"), "(absent)");

    click_item({}, "##keyer_card");
    // Entry 0 is the automatic choice and entry 1 the codec, which puts the speakers at 2.
    click_id(card_entry_id(2, "Haut-parleurs"), "Haut-parleurs entry");
    EXPECT_EQ(app.keyer.chosen_card, "Haut-parleurs");
    EXPECT_EQ(app.keyer.card_status, "Manuel : Haut-parleurs");
    EXPECT_EQ(stored("keyer_chosen_device"), "Haut-parleurs");

    // Another text is put in first; otherwise a refresh button that did nothing would leave the
    // expected status in place.
    app.keyer.card_status = "Recherche...";
    click_item({}, "🔄");
    EXPECT_EQ(app.keyer.card_status, "Manuel : Haut-parleurs");

    click_toggle("btn_stop_loop");
    EXPECT_FALSE(app.keyer.running);
    // The order counts: the transmitter is released first and data mode is left after that.
    EXPECT_EQ(commands.sent(), (std::vector<RadioCommand>{RadioCommand::with_switch(Tag::SetPtt, false),
                                                          RadioCommand::with_switch(Tag::SetDataMode, false)}));
    EXPECT_NE(frame().find(text("status_loop_stopped")), std::string::npos);
}

// A file dialog still open when the loop started could land its import in the
// running slot: START waits until it is closed.
TEST_F(KeyerWindow, StartWaitsForAnOpenFileDialog) {
    // A dialog that stays open however often it is polled; the click on START must leave the loop
    // stopped.
    app.keyer.import_dialog = [] { return std::optional<FileDialogOutcome>(); };
    click_toggle("btn_start_loop");
    EXPECT_FALSE(app.keyer.running);
    app.keyer.import_dialog = [] { return std::optional<FileDialogOutcome>(FileDialogOutcome{}); };  // cancelled
    continue_keyer_import(app);
    EXPECT_FALSE(app.keyer.import_dialog);
    click_toggle("btn_start_loop");
    EXPECT_TRUE(app.keyer.running);
}

TEST_F(KeyerWindow, RemainingTimeCountsDownFromFiveToZero) {
    click_toggle("btn_start_loop");
    // Clears the requests made by the click, so that the list below holds those of a single frame.
    ctx.clear_records();
    EXPECT_NE(frame().find(text("status_starting_beacon")), std::string::npos);
    // Drawn again every 50 ms while the cycle runs.
    using Repaint = platform::gui::FakeGuiContext::Repaint;
    EXPECT_EQ(ctx.repaints(), (std::vector<Repaint>{{ctx.viewport_id(), kBeaconRepaint}}));
    run_beacon_step(app, clock_, nullptr);
    const std::string secs = text("lbl_secs_remaining");
    const struct {
        int ms;
        const char* shown;
    } cases[] = {{0, "5.0"}, {2500, "2.5"}, {2500, "0.0"}, {1000, "0.0"}};
    // The steps add up: 0, 2500, 5000 and 6000 ms after the start of a 5 s transmission. No beacon
    // step runs in between, so the phase stays the same, and the last case shows the time held at
    // 0.0 instead of going negative.
    for (const auto& c : cases) {
        clock_.advance(std::chrono::milliseconds(c.ms));
        const std::string log = frame();
        EXPECT_NE(log.find(text("status_tx_in_progress")), std::string::npos);
        EXPECT_NE(log.find(c.shown + secs), std::string::npos) << c.shown << "\n" << log;
    }
    // Now that the time is up, one step moves the cycle on to receiving.
    run_beacon_step(app, clock_, nullptr);
    EXPECT_NE(frame().find(text("status_rx_in_progress")), std::string::npos);
    stop_beacon(app, clock_);
}

TEST_F(KeyerWindow, ARenameShowsInTheListAndIsSavedInItsFrame) {
    click_item({}, ("##" + std::string(tr(app.language, "lbl_name"))).c_str());
    // The click puts the focus into the name field; End then moves the caret behind the text, so
    // that the typed characters are appended. The press and the release each get a frame of their
    // own.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, true);
    frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, false);
    frame();
    app.show_keyer_window = true;
    ViewMemo views;
    // Gives the memo the state before the edit. Without it the later call could ask for a repaint
    // just because it had seen nothing yet.
    views.repaint_changed(app, ctx);
    ctx.clear_records();
    ImGui::GetIO().AddInputCharactersUTF8(" DX");
    frame();
    EXPECT_EQ(app.keyer.slots[0].label, "Slot Mémoire #1 DX");
    // Checked after the single frame that took the input: the name is stored at once, without
    // leaving the field.
    EXPECT_EQ(stored("keyer_label_0"), "Slot Mémoire #1 DX");
    // The list above the editor was drawn with the old name: the pass asks for another frame.
    ctx.clear_records();
    views.repaint_changed(app, ctx);
    const auto r = ctx.repaints();
    // Other windows may ask for a frame too, so the test looks for the keyer's among the requests.
    EXPECT_TRUE(std::any_of(r.begin(), r.end(),
                            [](const auto& x) { return x.id == floating_window_id(FloatingWindow::Keyer); }));
    EXPECT_NE(frame().find("01. Slot Mémoire #1 DX"), std::string::npos);
}

TEST_F(KeyerWindow, ShowsTheMessageAndTheSlotHeading) {
    // "##" would hide the rest of an ImGui label and "%s" would be taken as a format; the list has
    // to show both as they were typed.
    app.keyer.slots[3].label = "CQ ## DX %s";
    app.keyer.selected_slot = 11;
    app.keyer.message = "Erreur de carte";
    const std::string log = frame();
    // Headings count from one: index 11 is shown as "#12".
    EXPECT_NE(log.find(text("title_keyer_config_slot") + " #12"), std::string::npos);
    EXPECT_NE(log.find("Erreur de carte"), std::string::npos);
    EXPECT_NE(log.find("20. Slot Mémoire #20"), std::string::npos);
    EXPECT_NE(log.find("04. CQ ## DX %s"), std::string::npos);
}

}  // namespace
}  // namespace quorvan
