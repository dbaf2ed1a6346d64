#include "gui/keyer/file_dialog.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

extern char** environ;

namespace quorvan {

namespace {

// The extension in both letter cases: GTK's patterns are case-sensitive.
std::vector<std::string> patterns(const FileTypeFilter& filter) {
    std::string upper = filter.extension;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {"*." + filter.extension, "*." + upper};
}

std::optional<std::string> gtk_dialog(const FileTypeFilter& filter) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler");
    GtkFileFilter* types = gtk_file_filter_new();
    gtk_file_filter_set_name(types, filter.name.c_str());
    for (const auto& p : patterns(filter)) gtk_file_filter_add_pattern(types, p.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), types);
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = name;
            g_free(name);
        }
    }
    g_object_unref(chooser);
    // Lets the dialog's window go away before the GUI thread goes on.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return chosen;
}

// zenity with its arguments as they stand (no shell); none when it is missing
// or cancelled.
std::optional<std::string> zenity_dialog(const FileTypeFilter& filter) {
    std::string filter_arg = "--file-filter=" + filter.name + " |";
    for (const auto& p : patterns(filter)) filter_arg += " " + p;
    std::vector<std::string> args = {"zenity", "--file-selection", filter_arg};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buf[4096];
        ssize_t got;
        while ((got = read(out[0], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0) text.append(buf, static_cast<std::size_t>(got));
    }
    close(out[0]);
    if (rc != 0) return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> native_open_file_dialog(const FileTypeFilter& filter) {
    // GTK would otherwise take the user's locale, and with it "5,0" for 5.0.
    gtk_disable_setlocale();
    if (gtk_init_check(nullptr, nullptr)) return gtk_dialog(filter);
    return zenity_dialog(filter);
}

}  // namespace quorvan
