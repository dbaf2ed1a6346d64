/*
 * Opens a file chooser without blocking the caller, with GTK if it can start and otherwise with
 * zenity as a child process. Either way the caller gets a function to poll, which moves the dialog
 * along and yields the outcome once it has closed. The dialog's state is shared by the copies of
 * that function, and its destructor takes the dialog down with the last of them.
 */
#include "gui/keyer/file_dialog.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvan {

namespace {

// The extension in both letter cases: GTK's patterns are case-sensitive.
std::vector<std::string> patterns(const FileTypeFilter& filter) {
    std::string upper = filter.extension;
    // "mp3" gives "*.mp3" and "*.MP3"; a mixed "Mp3" matches neither. The cast is needed because
    // toupper is undefined for negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {"*." + filter.extension, "*." + upper};
}

// The chooser and how it closed; destroyed with the last poll that holds it.
struct GtkChooser {
    GtkFileChooserNative* chooser = nullptr;
    std::optional<FileDialogOutcome> outcome;
    ~GtkChooser() {
        if (!chooser) return;
        // Dropping the reference alone would not close a native dialog. The events are then run so
        // that it really leaves the screen.
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
        g_object_unref(chooser);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
};

// Any response but accept leaves the path empty, which callers read as cancelled.
void on_gtk_response(GtkNativeDialog* dialog, gint response, gpointer self) {
    auto* c = static_cast<GtkChooser*>(self);
    FileDialogOutcome out;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            out.path = name;
            g_free(name);
        }
    }
    c->outcome = std::move(out);
}

FileDialogPoll gtk_dialog(const FileTypeFilter& filter) {
    // std::function needs a callable that can be copied, so the state is shared.
    auto c = std::make_shared<GtkChooser>();
    c->chooser = gtk_file_chooser_native_new("", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler");
    GtkFileFilter* types = gtk_file_filter_new();
    gtk_file_filter_set_name(types, filter.name.c_str());
    for (const auto& p : patterns(filter)) gtk_file_filter_add_pattern(types, p.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(c->chooser), types);
    // The handler gets a bare pointer, which stays valid because ~GtkChooser destroys the dialog
    // before the state goes.
    g_signal_connect(c->chooser, "response", G_CALLBACK(on_gtk_response), c.get());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(c->chooser));
    return [c]() -> std::optional<FileDialogOutcome> {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        return std::exchange(c->outcome, std::nullopt);
    };
}

// zenity and what it prints; killed and reaped with the last poll that holds it.
struct ZenityChild {
    // Above zero only while there is a child still to be reaped.
    pid_t pid = -1;
    int out = -1;
    std::string text;
    ~ZenityChild() {
        if (out >= 0) close(out);
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        // Waits for the end so that no zombie is left, and starts again when a signal interrupts
        // the wait.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
};

// zenity with its arguments as they stand (no shell); cancelled at once when
// it cannot be started.
FileDialogPoll zenity_dialog(const FileTypeFilter& filter) {
    std::string filter_arg = "--file-filter=" + filter.name + " |";
    for (const auto& p : patterns(filter)) filter_arg += " " + p;
    std::vector<std::string> args = {"zenity", "--file-selection", filter_arg};
    std::vector<char*> argv;
    // These pointers lead into `args`, which must be complete by now and outlive the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto z = std::make_shared<ZenityChild>();
    int out[2];
    // Close-on-exec keeps both pipe ends out of zenity; the copy made as its standard output does
    // not inherit the flag.
    if (pipe2(out, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ) == 0) z->pid = pid;
        posix_spawn_file_actions_destroy(&actions);
        // While this process held the write end, the pipe would never report its end.
        close(out[1]);
        z->out = out[0];
        // Lets a poll return at once when zenity has printed nothing.
        fcntl(z->out, F_SETFL, fcntl(z->out, F_GETFL) | O_NONBLOCK);
    }
    return [z]() -> std::optional<FileDialogOutcome> {
        if (z->pid <= 0) return FileDialogOutcome{};
        char buf[4096];
        ssize_t got;
        while ((got = read(z->out, buf, sizeof buf)) > 0) z->text.append(buf, static_cast<std::size_t>(got));
        int status = 0;
        // Zenity may print and exit between the read above and this check, hence the second read
        // below.
        const pid_t ended = waitpid(z->pid, &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR)) return std::nullopt;
        // Once reaped, the number may be given to another process, and the destructor must not
        // signal that one.
        z->pid = -1;
        while ((got = read(z->out, buf, sizeof buf)) > 0) z->text.append(buf, static_cast<std::size_t>(got));
        FileDialogOutcome outcome;
        // Removes only the newline zenity adds, so one that belongs to the file's name stays.
        if (!z->text.empty() && z->text.back() == '\n') z->text.pop_back();
        if (ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !z->text.empty()) outcome.path = z->text;
        return outcome;
    };
}

}  // namespace

FileDialogPoll native_open_file_dialog(const FileTypeFilter& filter) {
    // GTK would otherwise take the user's locale, and with it "5,0" for 5.0.
    gtk_disable_setlocale();
    // Unlike gtk_init, this returns false without a display instead of ending the program.
    if (gtk_init_check(nullptr, nullptr)) return gtk_dialog(filter);
    return zenity_dialog(filter);
}

}  // namespace quorvan
