/*
 * Puts an MP3 into a memory slot and measures how long it plays. A poll function kept in the keyer
 * state links opening the dialog to the frames that follow: once it yields a path, the file is
 * copied, the slot takes the new path and the settings are saved. Measuring from the editor goes
 * another way, through the editor's copies, and leaves the slot's duration as it was when no
 * length is found.
 */
#include "gui/keyer/keyer_import.hpp"

#include <filesystem>
#include <variant>

#include "gui/app/language.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/keyer/mp3_file.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace fs = std::filesystem;

const FileTypeFilter kKeyerFileFilter{"Audio MP3", "mp3"};

namespace {

KeyerSlot& selected_slot(App& app) { return app.keyer.slots[app.keyer.selected_slot]; }

}  // namespace

void start_keyer_import(App& app) {
    KeyerState& k = app.keyer;
    if (k.import_dialog || !app.open_file_dialog) return;
    k.import_dialog = app.open_file_dialog(kKeyerFileFilter);
    // Remembered apart from the selection, which can move to another slot while the dialog is
    // open.
    k.import_slot = k.selected_slot;
}

void continue_keyer_import(App& app) {
    KeyerState& k = app.keyer;
    if (!k.import_dialog) return;
    const std::optional<FileDialogOutcome> outcome = k.import_dialog();
    if (!outcome) return;
    k.import_dialog = nullptr;
    if (outcome->path) import_keyer_mp3(app, k.import_slot, *outcome->path);
}

void import_keyer_mp3(App& app, std::size_t slot_index, const std::string& chosen) {
    if (slot_index >= kKeyerSlotCount) return;
    const fs::path source(chosen);
    const fs::path name = source.filename();
    if (name.empty() || name == "." || name == "..") return;
    std::error_code ec;
    fs::create_directories(kSamplesFolder, ec);
    const fs::path target = fs::path(kSamplesFolder) / name;
    // A copy onto itself would empty the file.
    const bool same = fs::equivalent(source, target, ec) && !ec;
    if (!same) {
        ec.clear();
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return;
    }
    const std::string stored = target.generic_string();
    if (!platform::is_valid_utf8(stored)) return;
    KeyerSlot& slot = app.keyer.slots[slot_index];
    slot.mp3_path = stored;
    app.keyer.message.reset();
    const auto length = mp3_length_seconds(stored);
    // A file that cannot be measured still becomes the slot's file but leaves the old duration, so
    // a 5 s slot stays at 5 s.
    if (const auto* seconds = std::get_if<std::optional<float>>(&length); seconds && *seconds)
        slot.tx_duration = **seconds;
    save_settings(app);
}

void measure_mp3_duration(App& app, std::string& path_copy, float& tx_copy) {
    app.keyer.message.reset();
    const auto length = mp3_length_seconds(path_copy);
    if (const auto* e = std::get_if<Mp3Error>(&length)) {
        if (e->what == Mp3Failure::OpenFile) app.keyer.message = tr(app.language, "status_error_file_not_found");
        return;
    }
    const auto& seconds = std::get<std::optional<float>>(length);
    if (!seconds) return;
    // Copy and slot take the same length: the editor compares the two afterwards and would write a
    // stale copy back over the slot.
    tx_copy = *seconds;
    selected_slot(app).tx_duration = tx_copy;
    save_settings(app);
}

}  // namespace quorvan
