// A "memories.db" that cannot be read or written: the bar's status line says
// so from the start, and the file keeps every byte, with nothing left beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app_working_dir.hpp"
#include "console_tap.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"
#include "database/station_file.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/view/top_bar_logic.hpp"
#include "gui/view_layout/contents_top_bar.hpp"
#include "platform/gui/fake_context.hpp"
#include "platform/gui/panels.hpp"

namespace quorvan {
namespace {

namespace fs = std::filesystem;
using testsupport::AppWorkingDir;
using Fault = StationFileFault;

constexpr uid_t kNobody = 65534;

// Root writes a file whatever its mode, so a root test acts as an ordinary
// user for as long as this lives; anyone else already is one.
class AsOrdinaryUser {
public:
    explicit AsOrdinaryUser(bool wanted) : wanted_(wanted) {
        if (wanted && geteuid() == 0) dropped_ = seteuid(kNobody) == 0;
    }
    ~AsOrdinaryUser() {
        if (dropped_) (void)seteuid(0);
    }
    bool ok() const { return !wanted_ || geteuid() != 0; }

private:
    bool wanted_;
    bool dropped_ = false;
};

std::string random_bytes() {
    std::mt19937 gen(12);
    std::string bytes(8192, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    return bytes;
}

class StationFile : public AppWorkingDir {
protected:
    void SetUp() override {
        AppWorkingDir::SetUp();
        fs::permissions(dir(), fs::perms::all);
    }
    void TearDown() override {
        fs::permissions(dir(), fs::perms::all);
        AppWorkingDir::TearDown();
    }
    // An empty working directory again.
    void clear() {
        fs::permissions(dir(), fs::perms::all);
        for (const auto& e : fs::directory_iterator(dir())) fs::remove_all(e.path());
    }
    // A WAL station file holding a stored port, which nobody may then write.
    void read_only_file() {
        store({{"port_name", "/dev/ttyQ9"}});
        fs::permissions("memories.db", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // Files SQLite may leave beside the station file: journal, -wal, -shm.
    static std::vector<std::string> left_beside() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator("."))
            if (e.path().filename().string().rfind("memories.db-", 0) == 0) out.push_back(e.path().filename());
        return out;
    }
};

TEST_F(StationFile, CheckTellsWhatFailsAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool as_user;  // the fault is one of rights, which root has
        std::optional<StationFileProblem> problem;
    };
    const Case cases[] = {
        {"no file yet", [] {}, false, std::nullopt},
        {"a sound file", [this] { store({{"port_name", "/dev/ttyQ9"}}); }, false, std::nullopt},
        {"random bytes", [this] { write_file("memories.db", random_bytes()); }, false,
         StationFileProblem{Fault::Unreadable, "file is not a database (code 26)"}},
        {"a folder of that name", [] { fs::create_directory("memories.db"); }, false,
         StationFileProblem{Fault::Unreadable, "unable to open database file (code 14)"}},
        {"a read-only file", [this] { read_only_file(); }, true,
         StationFileProblem{Fault::Unwritable, "attempt to write a readonly database (code 8)"}},
        {"no file in a read-only folder",
         [this] { fs::permissions(dir(), fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                                           fs::perms::others_write)); },
         true, StationFileProblem{Fault::Unwritable, "unable to open database file (code 14)"}},
    };
    for (const Case& c : cases) {
        clear();
        c.prepare();
        const bool had_file = fs::is_regular_file("memories.db");
        const std::string before = had_file ? read_file("memories.db") : "";
        {
            AsOrdinaryUser user(c.as_user);
            if (!user.ok()) GTEST_SKIP() << "no ordinary user to act as";
            EXPECT_EQ(check_station_file(), c.problem) << c.name;
            // Every writer of the file fails on it without touching it.
            init_database();
            EXPECT_EQ(write_settings_rows({{"port_name", "/dev/ttyS9"}}).has_value(), c.problem.has_value())
                << c.name;
        }
        if (had_file && c.problem) {
            EXPECT_EQ(read_file("memories.db"), before) << c.name;
        }
        EXPECT_EQ(left_beside(), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(StationFile, StatusLineWarnsFromTheStartAndAfterEveryLink) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool as_user;
        const char* warning;
        const char* port;  // what the settings gave
    };
    const Case cases[] = {
        {"random bytes", [this] { write_file("memories.db", random_bytes()); }, false,
         "⚠️ Lecture impossible de memories.db, réglages non conservés : file is not a database (code 26)",
         "/dev/ttyUSB7"},
        {"a read-only file", [this] { read_only_file(); }, true,
         "⚠️ Écriture impossible dans memories.db, réglages non conservés : attempt to write a readonly database "
         "(code 8)",
         "/dev/ttyQ9"},
    };
    constexpr Rgb kWarning{255, 128, 128};
    for (const Case& c : cases) {
        clear();
        c.prepare();
        const std::string before = read_file("memories.db");
        AsOrdinaryUser user(c.as_user);
        if (!user.ok()) GTEST_SKIP() << "no ordinary user to act as";
        App app = load_quietly();
        EXPECT_EQ(app.port_name, c.port) << c.name;
        EXPECT_EQ(app.station_file_warning, c.warning) << c.name;
        EXPECT_EQ(app.status_text, c.warning) << c.name;
        EXPECT_EQ(status_line(app, nullptr), (StatusLine{c.warning, kWarning, true})) << c.name;

        // A running link has its own line; the warning is back once it ends.
        app.link_running = true;
        EXPECT_EQ(status_line(app, nullptr).text, "ONLINE (" + std::string(c.port) + " status_connected - Radio OFF)");
        app.link_running = false;
        EXPECT_EQ(status_line(app, nullptr).text, c.warning) << c.name;

        testsupport::ConsoleTap console(false);
        save_settings(app);
        const std::string err = console.err();
        EXPECT_EQ(err.rfind("Échec de la sauvegarde des paramètres : ", 0), 0u) << c.name << ": " << err;
        EXPECT_EQ(read_file("memories.db"), before) << c.name;
        EXPECT_EQ(left_beside(), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(StationFile, ASoundFileKeepsTheLinkLine) {
    App app = load_quietly();
    EXPECT_EQ(app.station_file_warning, "");
    EXPECT_EQ(app.status_text, "Prêt (memories.db actif)");
    const StatusLine line = status_line(app, nullptr);
    EXPECT_EQ(line.text, "OFFLINE (status_disconnected /dev/ttyUSB7)");
    EXPECT_FALSE(line.small);
}

// The bar's top panel, 900 points wide with its 8-point margin, as it sizes
// itself to what the row holds.
float bar_panel_height(App& app) {
    platform::gui::HeadlessImGui imgui({900, 45});
    TopBarActions nothing_clicked;
    float height = 0;
    for (int i = 0; i < 3; ++i) {
        imgui.new_frame();
        platform::gui::PanelStyle style;
        style.inner_margin = 8.0f;
        platform::gui::begin_top_panel("##top_panel", style);
        draw_top_bar(app, nothing_clicked);
        height = ImGui::GetWindowHeight();
        platform::gui::end_top_panel();
        imgui.end_frame();
    }
    return height;
}

TEST(StationFileWarning, TakesNoMoreThanTheBarsRow) {
    App plain, warned;
    warned.station_file_warning = station_file_warning_text(
        {Fault::Unreadable, "attempt to write a readonly database (code 1544)"});
    EXPECT_EQ(bar_panel_height(warned), bar_panel_height(plain));
}

}  // namespace
}  // namespace quorvan
