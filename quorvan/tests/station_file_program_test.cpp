// The real program started on a "memories.db" it cannot read or cannot
// write: its bar shows the warning in the status line from the first frames,
// it closes as usual, and the file keeps its bytes with nothing left beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "program_run.hpp"
#include "working_dir.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::read_whole_file;
using testsupport::run_command;

// The program and its language texts copied where any user may read them,
// as a station installs them: the build may sit in a folder closed to others
// (a clone in a private temporary folder), where the program would start
// without its texts.
fs::path installed_for_everyone() {
    static const testsupport::TempDir folder("quorvan_installed");
    static const bool copied = [] {
        fs::permissions(folder.path(), fs::perms::all);
        for (const char* name : {"quorvan", "languages.json"})
            fs::copy_file(testsupport::test_dir() / name, folder.path() / name);
        return true;
    }();
    (void)copied;
    return folder.path() / "quorvan";
}

// Root writes a file whatever its mode, so under root the program runs as an
// ordinary user, as it does on a station, with a home of its own: root's home
// is closed to it, and the sound and font libraries would stumble on it.
std::vector<std::string> command(const fs::path& dir) {
    if (geteuid() != 0) return {testsupport::quorvan_program()};
    const fs::path home = dir / "home";
    fs::create_directories(home);
    fs::permissions(home, fs::perms::all);
    return {"/usr/bin/env", "HOME=" + home.string(), "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
            "--clear-groups", installed_for_everyone().string()};
}

// Files SQLite may leave beside the station file: journal, -wal, -shm.
std::vector<std::string> left_beside(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("memories.db-", 0) == 0) out.push_back(e.path().filename());
    return out;
}

// Pixels of the bar within 3 of `rgb` in every channel, from a capture of
// its window.
int pixels_of_colour(const std::string& display, const std::string& window, const fs::path& dir,
                     const std::array<int, 3>& rgb) {
    const fs::path shot = dir.parent_path() / (dir.filename().string() + ".rgb");
    run_command("import -display " + display + " -window " + window + " -depth 8 'rgb:" + shot.string() + "'");
    const std::string bytes = read_whole_file(shot.string());
    fs::remove(shot);
    int count = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        bool near = true;
        for (int c = 0; c < 3; ++c)
            near = near && std::abs(static_cast<unsigned char>(bytes[i + c]) - rgb[c]) <= 3;
        count += near;
    }
    return count;
}

constexpr std::array<int, 3> kWarningColour{255, 128, 128};
constexpr std::array<int, 3> kOfflineColour{220, 220, 220};

using StationFileProgram = testsupport::ProgramOnDisplay;

std::string random_bytes() {
    std::mt19937 gen(7);
    std::string bytes(8192, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    return bytes;
}

TEST_F(StationFileProgram, WarnsInTheStatusLineAndLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const ProgramDir&)> prepare;
        bool warned;
        const char* save_error;  // what the close's save met, in its standard error line
    };
    const Case cases[] = {
        {"a sound file", [](const ProgramDir&) {}, false, nullptr},
        {"random bytes", [](const ProgramDir& d) { std::ofstream(d.path() / "memories.db", std::ios::binary) << random_bytes(); },
         true, "file is not a database (code 26)"},
        {"a read-only file",
         [](const ProgramDir& d) {
             // A station file as quorvan leaves it (WAL), with a stored port.
             testsupport::store_settings(d, {{"port_name", "/dev/ttyQ9"}});
             fs::permissions(d.path() / "memories.db",
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         true, "attempt to write a readonly database (code 8)"},
    };
    for (const Case& c : cases) {
        ProgramDir dir(true);
        c.prepare(dir);
        const fs::path db = dir.path() / "memories.db";
        const std::string before = read_whole_file(db.string());

        const pid_t pid = testsupport::spawn_quorvan(dir, x->name(), command(dir.path()));
        ASSERT_GT(pid, 0) << c.name;
        const std::string bar = testsupport::wait_for_windows(x->name(), pid, {bar_title})[0];
        ASSERT_FALSE(bar.empty()) << c.name << ": " << dir.err();

        // Once the status line is drawn it is in one colour or the other.
        int warning = 0, offline = 0;
        poll_until(60s, [&] {
            warning = pixels_of_colour(x->name(), bar, dir.path(), kWarningColour);
            offline = pixels_of_colour(x->name(), bar, dir.path(), kOfflineColour);
            return warning > 100 || offline > 100;
        });
        if (c.warned) {
            EXPECT_GT(warning, 100) << c.name;
            run_command("import -display " + x->name() + " -window " + bar + " '" +
                        (testsupport::test_dir() / "quorvan_station_file_test.png").string() + "'");
        } else {
            EXPECT_EQ(warning, 0) << c.name;
            EXPECT_GT(offline, 100) << c.name;
        }

        testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
        EXPECT_EQ(testsupport::wait_exit(pid, 120s), 0) << c.name;
        const std::string err = dir.err();
        if (c.save_error) {
            EXPECT_NE(err.find(std::string("Échec de la sauvegarde des paramètres : ") + c.save_error),
                      std::string::npos)
                << c.name << ": " << err;
            EXPECT_EQ(read_whole_file(db.string()), before) << c.name;
        }
        EXPECT_EQ(left_beside(dir.path()), std::vector<std::string>{}) << c.name;
    }
}

}  // namespace
