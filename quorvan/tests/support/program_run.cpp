/*
 * Drives the built program from outside, as a user and an observer would. Settings go into a
 * ProgramDir before spawn_quorvan starts the program there; wait_for_windows then turns titles
 * into the window ids that the clicking and looking functions take. Input goes through xdotool and
 * pictures come from import, each told which display to use. What takes time is polled up to a
 * limit.
 */
#include "program_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "database/memories.hpp"
#include "gui/app/version.hpp"

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProgramDir::ProgramDir(bool open_to_all) : TempDir("quorvan_program") {
    // This replaces the directory's permissions with 0777; it does not add to them.
    if (open_to_all) fs::permissions(path(), fs::perms::all);
}

std::string ProgramDir::out() const { return read_whole_file(path() / "stdout.txt"); }
std::string ProgramDir::err() const { return read_whole_file(path() / "stderr.txt"); }

fs::path test_dir() {
    std::error_code ec;
    // The link gives the test's own location whatever the current directory is; when it cannot be
    // read, the current directory stands in.
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : self.parent_path();
}

std::string quorvan_program() { return (test_dir() / "quorvan").string(); }

pid_t spawn_quorvan(const ProgramDir& dir, const std::string& display, std::vector<std::string> argv) {
    if (argv.empty()) argv = {quorvan_program()};
    // The two file names must match those that out() and err() read.
    return spawn_child(argv, display,
                       {dir.path().string(), (dir.path() / "stdout.txt").string(), (dir.path() / "stderr.txt").string()});
}

void store_settings(const ProgramDir& dir, const std::vector<std::pair<std::string, std::string>>& rows) {
    // The database calls take no path, so the directory has to be entered before them.
    InDir in(dir.path());
    quorvan::init_database();
    const auto error = quorvan::write_settings_rows(rows);
    // The message is evaluated only when the check fails, so error is dereferenced only when it
    // holds something.
    EXPECT_FALSE(error) << *error;
}

std::vector<std::pair<std::string, std::string>> local_station(const std::string& port,
                                                               std::vector<std::pair<std::string, std::string>> more) {
    // Placed in front, so the caller's rows keep their order after these four: one extra row gives
    // five, with port_name first.
    more.insert(more.begin(), {{"port_name", port},
                               {"baud_rate", "115200"},
                               {"selected_radio", "IC-7300"},
                               {"connection_mode", "Local"}});
    return more;
}

quorvan::SettingsMap settings_in(const ProgramDir& dir) {
    InDir in(dir.path());
    return quorvan::load_settings();
}

quorvan::LanguageLoad program_language() {
    const char* source = std::getenv("STATION_SOURCE_DIR");
    return quorvan::load_language_file(fs::path(source && *source ? source : ".") / "quorvan/languages.json");
}

std::string bar_title(const quorvan::LanguageConfig& language) {
    // Must come before version_text() is read. A text of "Station" and a version of "1.2" would
    // give "Station - v1.2".
    quorvan::set_app_version();
    return quorvan::tr(language, std::string("window_title")) + " - v" + quorvan::version_text();
}

std::vector<std::pair<std::string, std::string>> windows_of(const std::string& display, pid_t pid) {
    const std::string on = "DISPLAY=" + display + " ";
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& id :
         nonempty_lines(run_command(on + "xdotool search --pid " + std::to_string(pid) + " 2>/dev/null"))) {
        // A window can close between the search and this call; no output then becomes an empty
        // title, as for a window without a name.
        const auto title = nonempty_lines(run_command(on + "xdotool getwindowname " + id));
        out.emplace_back(id, title.empty() ? std::string() : title[0]);
    }
    return out;
}

std::vector<std::string> wait_for_windows(const std::string& display, pid_t pid,
                                          const std::vector<std::string>& titles) {
    std::vector<std::string> found;
    std::vector<std::pair<std::string, std::string>> seen;
    const std::string why = wait_on_child(pid, 90s, [&] {
        // Each look starts afresh: an id found under a title the window has since dropped must not
        // count.
        found.assign(titles.size(), std::string());
        seen = windows_of(display, pid);
        // Of several windows with the same title, the last one listed is kept.
        for (const auto& [id, title] : seen)
            for (std::size_t i = 0; i < titles.size(); ++i)
                if (title == titles[i]) found[i] = id;
        for (const auto& id : found)
            if (id.empty()) return false;
        return true;
    });
    if (!why.empty()) {
        std::string wanted;
        // found is still empty if the wait ended before a first look, hence the size check ahead
        // of the index.
        for (std::size_t i = 0; i < titles.size(); ++i)
            if (found.size() <= i || found[i].empty()) wanted += " \"" + titles[i] + "\"";
        std::string shown;
        for (const auto& [id, title] : seen) shown += " " + id + (title.empty() ? " with no name" : " \"" + title + "\"");
        ADD_FAILURE() << "no window" << wanted << " (its windows at the last look:" << (shown.empty() ? " none" : shown)
                      << "): " << why;
        // All or nothing: ids found for some of the titles are dropped too, but the size still
        // matches titles, so callers can index the result.
        found.assign(titles.size(), std::string());
    }
    return found;
}

void click_at(const std::string& display, const std::string& window, int x, int y, int button) {
    const std::string on = "DISPLAY=" + display + " ";
    run_command(on + "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    // The pauses give the program time to handle the move before the press, and the press before
    // the release.
    std::this_thread::sleep_for(300ms);
    run_command(on + "xdotool mousedown " + std::to_string(button));
    std::this_thread::sleep_for(150ms);
    run_command(on + "xdotool mouseup " + std::to_string(button));
}

namespace {

std::string window_pixels(const std::string& display, const std::string& window, const std::string& crop) {
    // The process id keeps tests running at the same time from overwriting each other's picture.
    const fs::path shot = fs::temp_directory_path() / ("quorvan_look_" + std::to_string(::getpid()) + ".rgb");
    // Raw rgb at depth 8 has no header and takes three bytes a pixel, which wait_drawn relies on.
    run_command("import -display " + display + " -window " + window + crop + " -depth 8 'rgb:" + shot.string() +
                "' 2>/dev/null");
    std::string bytes = read_whole_file(shot.string());
    std::error_code ec;
    fs::remove(shot, ec);
    return bytes;
}

}  // namespace

std::string look_at(const std::string& display, const std::string& window, Spot spot) {
    if (spot.x < 0) return window_pixels(display, window, "");
    // With half at 6 the side is 13, so a spot at (100, 20) is cropped as 13x13+94+14. Near the
    // left or top edge the offset stops at 0, and the spot is then no longer in the middle of the
    // square.
    const std::string side = std::to_string(2 * spot.half + 1);
    return window_pixels(display, window,
                         " -crop " + side + "x" + side + "+" + std::to_string(std::max(0, spot.x - spot.half)) + "+" +
                             std::to_string(std::max(0, spot.y - spot.half)));
}

bool wait_look_changes(const std::string& display, const std::string& window, Spot spot, const std::string& before,
                       std::chrono::seconds limit) {
    return poll_until(limit, [&] {
        const std::string now = look_at(display, window, spot);
        // An empty result means the window could not be read; without this test it would pass for
        // a change.
        return !now.empty() && now != before;
    });
}

bool wait_drawn(const std::string& display, const std::string& window, std::chrono::seconds limit) {
    std::string last;
    return poll_until(limit, [&] {
        std::string now = look_at(display, window);
        bool drawn = false;
        // Compares every later pixel with the first and stops at the first difference. A window of
        // one colour is never drawn, however long it stays the same.
        for (std::size_t i = 3; i + 2 < now.size() && !drawn; i += 3) drawn = now.compare(i, 3, now, 0, 3) != 0;
        // last is empty on the first look, so at least two are needed. This has to be worked out
        // before now is moved into last.
        const bool settled = drawn && now == last;
        last = std::move(now);
        return settled;
    });
}

void clear_field(const std::string& display, std::size_t length) {
    // The repeat applies to BackSpace only. A character takes at least one byte, so length presses
    // are enough for any UTF-8 text, and the extra one finds an empty field: a length of 5 gives 6
    // presses.
    run_command("DISPLAY=" + display + " xdotool key End key --delay 5 --repeat " + std::to_string(length + 1) +
                " BackSpace");
}

std::string dump(const std::vector<quorvan::sim::ReceivedFrame>& frames) {
    std::string out;
    // Two digits, a space and the terminating zero: 0x1C becomes "1C ".
    char hex[4];
    for (const auto& f : frames) {
        for (std::uint8_t b : f.bytes) std::snprintf(hex, sizeof hex, "%02X ", b), out += hex;
        out += "\n";
    }
    return out;
}

bool received(const quorvan::sim::SimRadio& radio, const std::vector<std::uint8_t>& body, std::chrono::seconds limit) {
    return poll_until(limit, [&] { return radio.count_with_body(body) > 0; });
}

void ProgramOnDisplay::SetUp() {
    const char* display = std::getenv("DISPLAY");
    // The test's own DISPLAY only decides whether to run; the program's windows belong on the
    // private server started below. A skip or a failed ASSERT here keeps the test body from
    // running.
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    ASSERT_TRUE(fs::exists(quorvan_program())) << quorvan_program();
    x.emplace();
    ASSERT_FALSE(x->name().empty()) << "no private X server";
    on = "DISPLAY=" + x->name() + " ";
    const auto lang = program_language();
    ASSERT_TRUE(lang.config) << lang.error;
    language = *lang.config;
    // The qualified name is needed because the member bar_title hides the function.
    bar_title = testsupport::bar_title(language);
}

}  // namespace testsupport
