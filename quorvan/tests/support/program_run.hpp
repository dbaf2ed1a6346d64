#pragma once
// Running the real quorvan program in a test: a working directory of its own
// with its settings, its windows found by title, clicks as a user makes them.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "database/settings_store.hpp"

namespace testsupport {

// A fresh working directory, removed afterwards.
struct ProgramDir {
    ProgramDir();
    ~ProgramDir();
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;
    std::string out() const;  // what the program wrote on standard output
    std::string err() const;  // and on standard error
    std::filesystem::path path;
};

// The quorvan built beside the running test.
std::string quorvan_program();

// Starts quorvan in `dir` on `display`, its output in the directory's files.
pid_t spawn_quorvan(const ProgramDir& dir, const std::string& display);

// Settings rows put in `dir`'s station file before the program starts.
void store_settings(const ProgramDir& dir, const std::vector<std::pair<std::string, std::string>>& rows);
// The settings table the program left in `dir`.
quorvan::SettingsMap settings_in(const ProgramDir& dir);

// The ids of `pid`'s windows with these titles, once all are there (empty
// ids when they did not come): during its first frames a window can still
// carry another one's title.
std::vector<std::string> wait_for_windows(const std::string& display, pid_t pid,
                                          const std::vector<std::string>& titles);

// A pointer click as a user makes it: move, press, hold a moment, release.
void click_at(const std::string& display, const std::string& window, int x, int y, int button = 1);

}  // namespace testsupport
