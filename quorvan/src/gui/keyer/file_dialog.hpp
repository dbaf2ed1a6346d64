#pragma once
// The system's file-open dialog behind one seam; tests put a fake in its place.
#include <functional>
#include <optional>
#include <string>

namespace quorvan {

struct FileTypeFilter {
    std::string name;       // "Audio MP3"
    std::string extension;  // "mp3", without the dot
};

// The chosen file's path, none when the dialog was cancelled. Blocks until
// the dialog closes.
using OpenFileDialog = std::function<std::optional<std::string>(const FileTypeFilter&)>;

// GTK's native chooser; zenity where GTK cannot open a display.
std::optional<std::string> native_open_file_dialog(const FileTypeFilter& filter);

}  // namespace quorvan
