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

// How an open dialog closed: the chosen file's path, none when cancelled.
struct FileDialogOutcome {
    std::optional<std::string> path;
};

// An open dialog. The program runs on while it is up: each call pumps it and
// gives nothing until it has closed, then its outcome once. Dropping it
// closes the dialog.
using FileDialogPoll = std::function<std::optional<FileDialogOutcome>()>;
using OpenFileDialog = std::function<FileDialogPoll(const FileTypeFilter&)>;

// GTK's native chooser; zenity where GTK cannot open a display.
FileDialogPoll native_open_file_dialog(const FileTypeFilter& filter);

}  // namespace quorvan
