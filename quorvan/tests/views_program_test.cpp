// The real program on an X server of its own, the pointer parked away from
// every window: what changes in the program or on the radio shows at once in
// a window left alone (a band click and a memory recall in the VFO window, the
// radio keyed and let go on its own side in its transmit button, a
// preamplifier pressed on the radio in the metering window), and a change the
// program is killed 200 ms after making is in the station file at the next
// start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/memories.hpp"
#include "gui/view/bands_window.hpp"
#include "offscreen_window.hpp"
#include "platform/gui/fake_context.hpp"
#include "program_run.hpp"
#include "sim_radio.hpp"
#include "wm_close.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::click_at;
using testsupport::dump;
using testsupport::kBarRowMiddle;
using testsupport::kLinkButtonX;
using testsupport::kPttOff;
using testsupport::kPttOn;
using testsupport::poll_until;
using testsupport::ProgramDir;
using testsupport::ProgramOnDisplay;
using testsupport::run_command;
using Child = testsupport::ChildWindow;
using Step = testsupport::IdStep;
using Rows = std::vector<std::pair<std::string, std::string>>;

const std::string kVfoTitle = "🎛 Double VFO & Modes";
const std::string kMeteringTitle = "📊 Réception & Métrologie";
const std::string kBandsTitle = "📋 Bandes, Mémoires & Base EiBi";

std::string stored(const quorvan::SettingsMap& settings, const std::string& key) {
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

// The program linked to the simulated radio, its VFO, metering and bands
// windows side by side, none over another.
class ViewsProgram : public ProgramOnDisplay {
protected:
    void TearDown() override {
        if (pid > 0 && !testsupport::child_ended(pid)) ::kill(pid, SIGKILL);
        if (pid > 0) testsupport::wait_exit(pid, 10s);
    }

    // Starts the program with the station's rows and links it; the windows
    // have drawn the radio's state when it returns.
    void start() {
        testsupport::store_settings(dir, testsupport::local_station(radio.port_path(), {{"show_vfo_window", "1"},
                                                                           {"show_mid_window", "1"},
                                                                           {"show_right_window", "1"},
                                                                           {"vfo_window_x", "20"},
                                                                           {"vfo_window_y", "80"},
                                                                           {"mid_window_x", "500"},
                                                                           {"mid_window_y", "80"},
                                                                           {"right_window_x", "800"},
                                                                           {"right_window_y", "80"}}));
        pid = testsupport::spawn_quorvan(dir, x->name());
        ASSERT_GT(pid, 0);
        const auto ids =
            testsupport::wait_for_windows(x->name(), pid, {bar_title, kVfoTitle, kMeteringTitle, kBandsTitle});
        bar = ids[0], vfo = ids[1], metering = ids[2], bands = ids[3];
        ASSERT_FALSE(bar.empty() || vfo.empty() || metering.empty() || bands.empty()) << dir.err();
        click_at(x->name(), bar, kLinkButtonX, kBarRowMiddle);
        // The release ends the state the program pushes once the radio answers.
        ASSERT_TRUE(testsupport::received(radio, kPttOff)) << dump(radio.frames()) << dir.out();
        park_pointer();
        for (const std::string* w : {&vfo, &metering, &bands})
            ASSERT_TRUE(testsupport::wait_drawn(x->name(), *w)) << *w;
    }
    // Away from every window: nothing but the program's own pass may draw them.
    void park_pointer() { run_command(on + "xdotool mousemove 1590 990"); }
    std::string pixels(const std::string& window) { return testsupport::look_at(x->name(), window); }
    // The window shows something else than `before` within 1 s, and is kept
    // as `picture` beside the test.
    bool shown_within_a_second(const std::string& window, const std::string& before, const char* picture) {
        const bool changed = poll_until(1s, [&] {
            const std::string now = pixels(window);
            return !now.empty() && now != before;
        });
        run_command(on + "import -window " + window + " '" + (testsupport::test_dir() / picture).string() + "'");
        return changed;
    }
    // Where the bands window, drawn off screen from `shown`, has the item.
    std::optional<testsupport::Point> in_bands(quorvan::App& shown, std::initializer_list<Step> path,
                                               const char* label) {
        shown.language = language;
        platform::FakeClock clock;
        platform::gui::FakeGuiContext gui{clock};
        testsupport::OffscreenWindow off(testsupport::window_size(on, bands), language,
                                         [&] { quorvan::draw_bands_window(shown, gui); });
        return off.locate(path, label);
    }
    void close() {
        testsupport::send_wm_close(x->name().c_str(), std::stoul(bar));
        EXPECT_EQ(testsupport::wait_exit(pid, 120s), 0) << dir.err();
        pid = -1;
    }

    quorvan::sim::SimRadio radio;
    ProgramDir dir;
    pid_t pid = -1;
    std::string bar, vfo, metering, bands;
};

TEST_F(ViewsProgram, AVfoWindowLeftAloneFollowsABandClickAndAKillKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    quorvan::App shown;
    shown.frequency = 14'074'000;
    const auto click_band = [&](const char* band) {
        const auto at = in_bands(shown, {Child{"bands_pages"}, band}, "##toggle");
        ASSERT_TRUE(at) << band;
        click_at(x->name(), bands, at->first, at->second);
        park_pointer();
    };

    const std::string before = pixels(vfo);
    ASSERT_FALSE(before.empty());
    click_band("40m");
    ASSERT_TRUE(poll_until(10s, [&] { return radio.frequency() == 7'100'000; })) << dump(radio.frames());
    EXPECT_TRUE(shown_within_a_second(vfo, before, "vfo_after_band.png")) << "the VFO window still shows 14.074";

    click_band("20m");
    // Counted from the program's taking the click, which a loaded machine can
    // hold back longer than the pause itself.
    ASSERT_TRUE(poll_until(10s, [&] { return radio.frequency() == 14'200'000; }, 5ms)) << dump(radio.frames());
    std::this_thread::sleep_for(200ms);
    ::kill(pid, SIGKILL);
    testsupport::wait_exit(pid, 10s);
    pid = -1;
    const quorvan::SettingsMap settings = testsupport::settings_in(dir);
    EXPECT_EQ(stored(settings, "frequency_a"), "14200000");
    EXPECT_EQ(stored(settings, "mode_a"), "USB");
}

TEST_F(ViewsProgram, AMemoryRecalledOnTheBandsWindowShowsInTheVfoWindow) {
    // First of the memories page: its category sorts before every default one.
    quorvan::MemoryEntry beacon;
    beacon.category = "!aa balises";
    beacon.name = "Balise 30 m";
    beacon.frequency = 10'136'000;
    beacon.mode = quorvan::OperatingMode::Usb;
    {
        testsupport::InDir in(dir.path());
        quorvan::init_database();
        const auto error = quorvan::insert_memory(beacon);
        ASSERT_FALSE(error) << error->message;
    }
    ASSERT_NO_FATAL_FAILURE(start());

    quorvan::App shown;
    shown.frequency = 14'074'000;
    {
        testsupport::InDir in(dir.path());
        shown.memory_list = quorvan::load_memories();
    }
    const auto tab = in_bands(shown, {}, "###tab1");
    ASSERT_TRUE(tab);
    const std::string page_before = pixels(bands);
    click_at(x->name(), bands, tab->first, tab->second);
    park_pointer();
    ASSERT_TRUE(testsupport::wait_look_changes(x->name(), bands, {}, page_before)) << "no memories page";
    ASSERT_TRUE(testsupport::wait_drawn(x->name(), bands));
    shown.right_panel_tab = 1;
    const auto& list = shown.memory_list;
    const auto m = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == beacon.name; });
    ASSERT_NE(m, list.end());
    const auto row = in_bands(shown, {Child{"bands_pages"}, static_cast<int>(m - list.begin()), m->id}, "##row");
    ASSERT_TRUE(row) << "the memory on its page";

    const std::string before = pixels(vfo);
    ASSERT_FALSE(before.empty());
    click_at(x->name(), bands, row->first, row->second);
    park_pointer();
    ASSERT_TRUE(poll_until(10s, [&] { return radio.frequency() == beacon.frequency; })) << dump(radio.frames());
    EXPECT_TRUE(shown_within_a_second(vfo, before, "vfo_after_memory.png")) << "the VFO window still shows 14.074";
    close();
}

enum class Shown { Vfo, Metering };

// A change made on the radio itself, which the program learns from the
// answer to one of its reads, and its undoing.
struct RadioSideCase {
    const char* name;
    std::function<void(quorvan::sim::SimRadio&, bool)> press;  // on, then off again
    std::vector<std::uint8_t> read;  // the read whose answer carries it
    Shown in;
    const char* picture;
};

void PrintTo(const RadioSideCase& c, std::ostream* os) { *os << c.name; }

class RadioSideChange : public ViewsProgram, public ::testing::WithParamInterface<RadioSideCase> {};

const RadioSideCase kRadioSideCases[] = {
    {"KeyedAndLetGoShowInTheTransmitButton", [](quorvan::sim::SimRadio& r, bool on) { r.set_ptt(on); },
     {0x1C, 0x00}, Shown::Vfo, "vfo_radio_keyed.png"},
    {"APreamplifierShowsInTheMeteringWindow",
     [](quorvan::sim::SimRadio& r, bool on) { r.set_switch(0x02, on ? 0x01 : 0x00); }, {0x16, 0x02},
     Shown::Metering, "metering_preamp_on.png"},
};

TEST_P(RadioSideChange, ShowsInAWindowLeftAlone) {
    const RadioSideCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string& window = c.in == Shown::Vfo ? vfo : metering;
    // Whatever ends the test, the radio is not left keyed on its side.
    struct LetGo {
        const RadioSideCase& c;
        quorvan::sim::SimRadio& radio;
        ~LetGo() { c.press(radio, false); }
    } let_go{c, radio};

    // The radio answers the change only from the read after it: one second
    // counts from that answer.
    const auto shown_after_read = [&](bool on, const std::string& before, const char* picture) {
        c.press(radio, on);
        const std::size_t reads = radio.count_with_body(c.read);
        EXPECT_TRUE(poll_until(30s, [&] { return radio.count_with_body(c.read) > reads; })) << dump(radio.frames());
        return shown_within_a_second(window, before, picture);
    };
    const std::string before = pixels(window);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(shown_after_read(true, before, c.picture)) << "the window still shows the radio as before";
    const std::string changed = pixels(window);
    EXPECT_TRUE(shown_after_read(false, changed, (std::string("back_") + c.picture).c_str()))
        << "the window still shows the change undone on the radio";
    EXPECT_EQ(pixels(window), before) << "the window shows the radio as it was";

    EXPECT_EQ(radio.count_with_body(kPttOn), 0u) << dump(radio.frames());
    close();
    EXPECT_FALSE(radio.ptt());
}

INSTANTIATE_TEST_SUITE_P(OnTheRadio, RadioSideChange, ::testing::ValuesIn(kRadioSideCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
