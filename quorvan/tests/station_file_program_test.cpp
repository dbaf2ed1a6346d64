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
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"
#include "gui/app/language.hpp"
#include "gui/app/version.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::nonempty_lines;
using testsupport::poll_until;
using testsupport::PrivateX;
using testsupport::read_whole_file;
using testsupport::run_command;

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

fs::path test_dir() {
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : self.parent_path();
}
std::string program() { return (test_dir() / "quorvan").string(); }

// Root writes a file whatever its mode, so under root the program runs as an
// ordinary user, as it does on a station.
std::vector<std::string> command() {
    if (geteuid() != 0) return {program()};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program()};
}

// A fresh working directory the program may write in, removed afterwards.
struct WorkDir {
    WorkDir() {
        path = fs::temp_directory_path() / ("quorvan_station_file_" + std::to_string(getpid()) + "_" +
                                            std::to_string(std::rand()));
        fs::create_directories(path);
        fs::permissions(path, fs::perms::all);
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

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

class StationFileProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or("DISPLAY", "").empty()) GTEST_SKIP() << "no DISPLAY";
        ASSERT_TRUE(fs::exists(program())) << program();
        x.emplace();
        ASSERT_FALSE(x->name().empty()) << "no private X server";
        const auto lang =
            quorvan::load_language_file(fs::path(env_or("STATION_SOURCE_DIR", ".")) / "quorvan/languages.json");
        ASSERT_TRUE(lang.config) << lang.error;
        quorvan::set_app_version();
        bar_title = quorvan::tr(*lang.config, std::string("window_title")) + " - v" + quorvan::version_text();
    }

    // The bar's window id once the program has it up.
    std::string wait_for_bar(pid_t pid) {
        std::string bar;
        poll_until(90s, [&] {
            const std::string on = "DISPLAY=" + x->name() + " ";
            for (const auto& id :
                 nonempty_lines(run_command(on + "xdotool search --pid " + std::to_string(pid) + " --name . 2>/dev/null"))) {
                const auto title = nonempty_lines(run_command(on + "xdotool getwindowname " + id));
                if (!title.empty() && title[0] == bar_title) bar = id;
            }
            return !bar.empty();
        });
        return bar;
    }

    std::optional<PrivateX> x;
    std::string bar_title;
};

std::string random_bytes() {
    std::mt19937 gen(7);
    std::string bytes(8192, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    return bytes;
}

// A station file as quorvan leaves it (WAL), with a stored port.
void store_port(const fs::path& dir) {
    const auto previous = fs::current_path();
    fs::current_path(dir);
    quorvan::init_database();
    const auto error = quorvan::write_settings_rows({{"port_name", "/dev/ttyQ9"}});
    fs::current_path(previous);
    ASSERT_FALSE(error) << *error;
}

TEST_F(StationFileProgram, WarnsInTheStatusLineAndLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        bool warned;
        const char* save_error;  // what the close's save met, in its standard error line
    };
    const Case cases[] = {
        {"a sound file", [](const fs::path&) {}, false, nullptr},
        {"random bytes", [](const fs::path& d) { std::ofstream(d / "memories.db", std::ios::binary) << random_bytes(); },
         true, "file is not a database (code 26)"},
        {"a read-only file",
         [](const fs::path& d) {
             store_port(d);
             fs::permissions(d / "memories.db",
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         true, "attempt to write a readonly database (code 8)"},
    };
    for (const Case& c : cases) {
        WorkDir dir;
        c.prepare(dir.path);
        const fs::path db = dir.path / "memories.db";
        const std::string before = read_whole_file(db.string());

        const pid_t pid = testsupport::spawn_child(
            command(), x->name(),
            {dir.path.string(), (dir.path / "stdout.txt").string(), (dir.path / "stderr.txt").string()});
        ASSERT_GT(pid, 0) << c.name;
        const std::string bar = wait_for_bar(pid);
        ASSERT_FALSE(bar.empty()) << c.name << ": " << read_whole_file((dir.path / "stderr.txt").string());

        // Once the status line is drawn it is in one colour or the other.
        int warning = 0, offline = 0;
        poll_until(60s, [&] {
            warning = pixels_of_colour(x->name(), bar, dir.path, kWarningColour);
            offline = pixels_of_colour(x->name(), bar, dir.path, kOfflineColour);
            return warning > 100 || offline > 100;
        });
        if (c.warned) {
            EXPECT_GT(warning, 100) << c.name;
            run_command("import -display " + x->name() + " -window " + bar + " '" +
                        (test_dir() / "quorvan_station_file_test.png").string() + "'");
        } else {
            EXPECT_EQ(warning, 0) << c.name;
            EXPECT_GT(offline, 100) << c.name;
        }

        testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
        EXPECT_EQ(testsupport::wait_exit(pid, 120s), 0) << c.name;
        const std::string err = read_whole_file((dir.path / "stderr.txt").string());
        if (c.save_error) {
            EXPECT_NE(err.find(std::string("Échec de la sauvegarde des paramètres : ") + c.save_error),
                      std::string::npos)
                << c.name << ": " << err;
            EXPECT_EQ(read_whole_file(db.string()), before) << c.name;
        }
        EXPECT_EQ(left_beside(dir.path), std::vector<std::string>{}) << c.name;
    }
}

}  // namespace
