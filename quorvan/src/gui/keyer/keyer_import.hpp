#pragma once
// A slot's audio file: imported into "samples" from the file dialog, and its
// length measured into the transmit duration.
#include <string>

#include "gui/app/app.hpp"
#include "gui/keyer/file_dialog.hpp"

namespace quorvan {

inline constexpr const char* kSamplesFolder = "samples";
// How often an open file dialog is pumped.
inline constexpr platform::Duration kImportDialogPump = std::chrono::milliseconds(30);
extern const FileTypeFilter kKeyerFileFilter;

// Opens the file dialog for the selected slot, unless one is open already.
void start_keyer_import(App& app);
// Pumps an open dialog; once it has closed on a file, imports that file into
// the slot it was opened for. Called every frame of the main window.
void continue_keyer_import(App& app);
// The chosen file copied into "samples", its path and length stored in `slot`.
void import_keyer_mp3(App& app, std::size_t slot, const std::string& chosen);
// Works on the editor's copies of the selected slot and stores them in it.
void measure_mp3_duration(App& app, std::string& path_copy, float& tx_copy);

}  // namespace quorvan
