#pragma once
// Running the real quorvan program in a test: a working directory of its own
// with its settings, an X server of the test's own, its windows found by
// title, clicks as a user makes them, and what the simulated radio heard.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "database/settings_store.hpp"
#include "gui/app/language.hpp"
#include "sim_radio.hpp"
#include "working_dir.hpp"

namespace testsupport {

// A fresh working directory for one copy of the program, removed afterwards.
// `open_to_all` lets a user other than the test's write in it.
struct ProgramDir : TempDir {
    explicit ProgramDir(bool open_to_all = false);
    std::string out() const;  // what the program wrote on standard output
    std::string err() const;  // and on standard error
};

// The folder of the running test, where the program is built and
// screenshots are left.
std::filesystem::path test_dir();
// The quorvan built beside the running test.
std::string quorvan_program();

// Starts `argv` (quorvan itself when empty) in `dir` on `display` (none when
// empty), its output in the directory's files.
pid_t spawn_quorvan(const ProgramDir& dir, const std::string& display, std::vector<std::string> argv = {});

// Settings rows put in `dir`'s station file before the program starts.
void store_settings(const ProgramDir& dir, const std::vector<std::pair<std::string, std::string>>& rows);
// A station on the simulated IC-7300 at `port`, linked locally at 115200
// baud, then the rows of `more`.
std::vector<std::pair<std::string, std::string>> local_station(const std::string& port,
                                                               std::vector<std::pair<std::string, std::string>> more);
// The settings table the program left in `dir`.
quorvan::SettingsMap settings_in(const ProgramDir& dir);

// The program's texts in its default language, from the source tree.
quorvan::LanguageLoad program_language();
// The bar's title in `language`, with the program's version.
std::string bar_title(const quorvan::LanguageConfig& language);

// `pid`'s windows: id, title (empty for a window without a name).
std::vector<std::pair<std::string, std::string>> windows_of(const std::string& display, pid_t pid);
// The ids of `pid`'s windows with these titles, once all are there: during
// its first frames a window can still carry another one's title. When they
// do not come, or the program ends first, the test fails with how it ended,
// its standard error or its stacks, and every id is empty.
std::vector<std::string> wait_for_windows(const std::string& display, pid_t pid,
                                          const std::vector<std::string>& titles);

// A pointer click as a user makes it: move, press, hold a moment, release.
void click_at(const std::string& display, const std::string& window, int x, int y, int button = 1);

// Where a test looks at a window: the square of side 2 * half + 1 around
// (x, y), or the whole window when x is negative.
struct Spot {
    int x = -1, y = -1;
    int half = 6;
};
// What `window` shows there, as RGB bytes (empty when it cannot be read).
std::string look_at(const std::string& display, const std::string& window, Spot spot = {});
// Waits up to `limit` for the spot to show something else than `before`: a
// user acts on what the program has drawn, and a loaded machine can take far
// longer than a fixed pause to draw it.
bool wait_look_changes(const std::string& display, const std::string& window, Spot spot, const std::string& before,
                       std::chrono::seconds limit = std::chrono::seconds(30));
// Waits up to `limit` until `window` has been drawn (more than one colour)
// and two looks at it a moment apart agree.
bool wait_drawn(const std::string& display, const std::string& window,
                std::chrono::seconds limit = std::chrono::seconds(60));

// Empties the focused one-line field of up to `length` bytes as a user does,
// End then BackSpace: xdotool's Ctrl+A does not always reach the program as a
// chord, and the caret would then sit where the click put it.
void clear_field(const std::string& display, std::size_t length);

// Where the link button sits in the 900 x 45 bar: its row is 8 points down
// and 22 high, the button ends at the 8-point right margin.
constexpr int kBarRowMiddle = 8 + 11;
constexpr int kLinkButtonX = 900 - 8 - 10;

inline const std::vector<std::uint8_t> kPttOn{0x1C, 0x00, 0x01};
inline const std::vector<std::uint8_t> kPttOff{0x1C, 0x00, 0x00};

// The frames, one hex line each, for a failure's message.
std::string dump(const std::vector<quorvan::sim::ReceivedFrame>& frames);
// The radio heard a frame with this body within `limit`.
bool received(const quorvan::sim::SimRadio& radio, const std::vector<std::uint8_t>& body,
              std::chrono::seconds limit = std::chrono::seconds(30));

// A program test on an X server of its own (skipped where the test has no
// DISPLAY), with the bar's title in the program's default language.
class ProgramOnDisplay : public ::testing::Test {
protected:
    void SetUp() override;
    std::optional<PrivateX> x;
    std::string on;  // "DISPLAY=... ", the prefix of xdotool command lines
    quorvan::LanguageConfig language;
    std::string bar_title;
};

}  // namespace testsupport
