#pragma once
// A slot's audio file: imported into "samples" from the file dialog, and its
// length measured into the transmit duration.
#include <string>

#include "gui/app/app.hpp"
#include "gui/keyer/file_dialog.hpp"

namespace quorvan {

inline constexpr const char* kSamplesFolder = "samples";
extern const FileTypeFilter kKeyerFileFilter;

// Both work on the editor's copies of the selected slot and store them in it.
void import_keyer_mp3(App& app, std::string& path_copy, float& tx_copy, const OpenFileDialog& dialog);
void measure_mp3_duration(App& app, std::string& path_copy, float& tx_copy);

}  // namespace quorvan
