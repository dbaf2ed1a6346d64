#include <filesystem>

#include "comm/serial_link.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"
#include "gui/app/language.hpp"
#include "gui/app/version.hpp"
#include "main/startup.hpp"
#include "main/update_check.hpp"
#include "platform/thread_priority.hpp"

namespace {

int start_and_run(int argc, char** argv) {
    using namespace quorvan;
    // The link thread's processor is left to it: this thread draws for
    // milliseconds after each change (the software renderer draws in it), and
    // a set frame, and the kernel's work carrying it to the line, waited
    // behind that. Threads started from here on inherit it.
    (void)platform::keep_thread_off_processor(kLinkProcessor);
    const TimerResolutionGuard timer_resolution;  // every return below restores it
    set_app_version();
    if (check_for_update() == UpdateOutcome::Quit) return 0;
    std::error_code ec;
    LanguageConfig language = load_startup_language_config(executable_dir(), std::filesystem::current_path(ec));
    const std::string title = startup_title();
    Renderer renderer = renderer_from_arguments(command_line_arguments(argc, argv));
    const DbConnection journal = hold_journal();  // closed after the GUI, copying the journal in
    const SettingsMap settings = load_settings();  // lives until the GUI has ended
    apply_stored_overrides(settings, renderer, language);
    return run_gui(title, renderer, std::move(language));
}

}  // namespace

// Every thread of the program is joined by the time start_and_run returns,
// so the static objects go after them.
int main(int argc, char** argv) { return start_and_run(argc, argv); }
