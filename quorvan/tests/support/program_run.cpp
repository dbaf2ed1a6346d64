#include "program_run.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "child_process.hpp"
#include "database/memories.hpp"

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProgramDir::ProgramDir() {
    path = fs::temp_directory_path() /
           ("quorvan_program_" + std::to_string(getpid()) + "_" + std::to_string(std::rand()));
    fs::create_directories(path);
}

ProgramDir::~ProgramDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string ProgramDir::out() const { return read_whole_file(path / "stdout.txt"); }
std::string ProgramDir::err() const { return read_whole_file(path / "stderr.txt"); }

std::string quorvan_program() {
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    return ((ec ? fs::path(".") : self.parent_path()) / "quorvan").string();
}

pid_t spawn_quorvan(const ProgramDir& dir, const std::string& display) {
    return spawn_child({quorvan_program()}, display,
                       {dir.path.string(), (dir.path / "stdout.txt").string(), (dir.path / "stderr.txt").string()});
}

namespace {

// The settings functions work on the working directory's station file.
template <typename F>
auto in_dir(const ProgramDir& dir, F f) {
    const auto previous = fs::current_path();
    fs::current_path(dir.path);
    auto result = f();
    fs::current_path(previous);
    return result;
}

}  // namespace

void store_settings(const ProgramDir& dir, const std::vector<std::pair<std::string, std::string>>& rows) {
    in_dir(dir, [&] {
        quorvan::init_database();
        return quorvan::write_settings_rows(rows);
    });
}

quorvan::SettingsMap settings_in(const ProgramDir& dir) {
    return in_dir(dir, [] { return quorvan::load_settings(); });
}

std::vector<std::string> wait_for_windows(const std::string& display, pid_t pid,
                                          const std::vector<std::string>& titles) {
    const std::string on = "DISPLAY=" + display + " ";
    std::vector<std::string> found;
    poll_until(90s, [&] {
        found.assign(titles.size(), std::string());
        const auto ids =
            nonempty_lines(run_command(on + "xdotool search --all --pid " + std::to_string(pid) + " --name . 2>/dev/null"));
        for (const auto& id : ids) {
            const auto title = nonempty_lines(run_command(on + "xdotool getwindowname " + id));
            for (std::size_t i = 0; i < titles.size(); ++i)
                if (!title.empty() && title[0] == titles[i]) found[i] = id;
        }
        for (const auto& id : found)
            if (id.empty()) return false;
        return true;
    });
    return found;
}

void click_at(const std::string& display, const std::string& window, int x, int y, int button) {
    const std::string on = "DISPLAY=" + display + " ";
    run_command(on + "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(300ms);
    run_command(on + "xdotool mousedown " + std::to_string(button));
    std::this_thread::sleep_for(150ms);
    run_command(on + "xdotool mouseup " + std::to_string(button));
}

}  // namespace testsupport
