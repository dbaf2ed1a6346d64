/*
 * Follows settings on their way between an App and the stored rows, in both directions.
 * settings_rows turns an App into ordered key and text pairs, save_settings stores them, and
 * loading reads each text by its key's own rule, with a default where the text is missing or
 * unusable. The tests that begin from stored rows must store them before loading, because an App
 * reads them only then. Others pass save_settings or SettingsFollower a writer of their own, to
 * make a write fail or to record which rows would be written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app_working_dir.hpp"
#include "console_tap.hpp"
#include "database/settings_store.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings_keys.hpp"

namespace quorvan {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;
using testsupport::AppWorkingDir;

// Printed when loading had to raise window sizes, which includes a first start with no sizes
// stored. Tests compare it with the whole output, so a second copy would fail them.
const char* kSizeLine =
    "⚠️ Dimensions des viewports inférieures aux formats minima détectées au lancement : Correction automatique et "
    "persistance SQLite WAL effectuées.\n";

// The rows an untouched App saves, in saving order. A vector rather than a map, because the order
// itself is compared.
Rows expected_default_rows() {
    Rows r = {
        {"selected_radio", "IC-7300"}, {"selected_theme", "Dark"}, {"performance_profile", "Standard"},
        {"active_language", "fr"}, {"port_name", "/dev/ttyUSB7"}, {"baud_rate", "115200"},
        {"audio_input_device", ""}, {"audio_output_device", ""}, {"audio_monitor_device", ""},
        {"audio_mic_device", ""}, {"rx_audio_monitor", "0"}, {"frequency", "14074000"}, {"mode", "USB"},
        {"filter", "1"}, {"is_data_mode", "0"}, {"vfo_step", "10"}, {"af_gain", "60"}, {"rf_gain", "255"},
        {"squelch", "0"}, {"mic_gain", "128"}, {"rf_power", "255"}, {"comp_level", "128"},
        {"monitor_level", "128"}, {"preamp", "0"}, {"attenuator", "0"}, {"agc", "2"}, {"tuner", "0"},
        {"noise_blanker", "0"}, {"noise_reduction", "0"}, {"noise_blanker_level", "128"},
        {"noise_reduction_level", "128"}, {"scope_show_window", "0"}, {"scope_enabled", "0"},
        {"scope_span", "50000"}, {"scope_waterfall_offset", "25"}, {"scope_waterfall_gain", "1"},
        {"scope_waterfall_palette", "0"}, {"scope_waterfall_width", "475"}, {"scope_waterfall_height", "100"},
        {"show_vfo_window", "1"}, {"show_mid_window", "1"}, {"show_right_window", "1"},
        {"show_keyer_window", "0"}, {"show_clock_window", "0"}, {"show_menu_window", "0"},
        {"show_mem_manager", "0"}, {"show_config_window", "0"}, {"show_info_window", "0"},
        {"show_csv_manager", "0"}, {"show_gains_window", "0"},
    };
    // Width, then height. The order of names is also the index order of window_geometry used
    // further down: vfo is 0, mid 1, right 2, menu 6 and mem 7. These sizes serve as the floors as
    // well.
    const char* sizes[][3] = {{"vfo", "460", "548"},    {"mid", "280", "545"},   {"right", "316", "488"},
                              {"scope", "604", "390"},  {"keyer", "717", "412"}, {"clock", "267", "140"},
                              {"menu", "240", "554"},   {"mem", "650", "500"},   {"config", "380", "480"},
                              {"wiki", "540", "420"},   {"csv", "420", "360"}};
    const char* places[][3] = {{"vfo", "100", "100"},   {"mid", "400", "100"},   {"right", "700", "100"},
                               {"scope", "200", "550"}, {"keyer", "300", "300"}, {"clock", "500", "300"},
                               {"menu", "200", "200"},  {"mem", "300", "200"},   {"config", "300", "200"},
                               {"wiki", "300", "200"},  {"csv", "300", "200"}};
    // Two loops, because the sizes of all windows are saved before the first position.
    for (auto& s : sizes) {
        r.emplace_back(std::string(s[0]) + "_window_width", s[1]);
        r.emplace_back(std::string(s[0]) + "_window_height", s[2]);
    }
    for (auto& p : places) {
        r.emplace_back(std::string(p[0]) + "_window_x", p[1]);
        r.emplace_back(std::string(p[0]) + "_window_y", p[2]);
    }
    Rows tail = {{"tx_lock", "0"}, {"usb_rx_level", "128"}, {"usb_tx_level", "128"}, {"active_vfo", "0"},
                 {"split_active", "0"}, {"frequency_a", "14074000"}, {"frequency_b", "14074000"},
                 {"mode_a", "USB"}, {"mode_b", "USB"}, {"filter_a", "1"}, {"filter_b", "1"},
                 {"is_data_mode_a", "0"}, {"is_data_mode_b", "0"}, {"connection_mode", "Local"},
                 {"network_server_port", "50005"}, {"network_client_ip", "127.0.0.1"}};
    r.insert(r.end(), tail.begin(), tail.end());
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        // Keys count from 0 and labels from 1, so keyer_label_3 holds "Slot Mémoire #4".
        r.emplace_back("keyer_label_" + n, "Slot Mémoire #" + std::to_string(i + 1));
        r.emplace_back("keyer_duration_" + n, "5");
        r.emplace_back("keyer_interval_" + n, "10");
        r.emplace_back("keyer_datamode_" + n, "1");
        r.emplace_back("keyer_mp3path_" + n, "");
    }
    r.emplace_back("keyer_chosen_device", "Sélection automatique");
    r.emplace_back("proxy_port_name", "");
    r.emplace_back("network_allowed_clients", std::string(quorvan::kDefaultAllowedClients));
    return r;
}

class AppSettings : public AppWorkingDir {
protected:
    // Stores first, since the App reads the rows while loading.
    App load_with(const Rows& stored) {
        store(stored);
        return load();
    }
};

TEST_F(AppSettings, FreshStartSavesExactlyTheDefaultRows) {
    testsupport::ConsoleTap console(false);
    App app = load();
    EXPECT_EQ(console.out(), kSizeLine);

    const Rows expected = expected_default_rows();
    // Guards the table above against a slip: 50 single rows, 22 sizes, 22 positions, 16 more, 20
    // slots of 5 rows and 3 last ones make 213.
    ASSERT_EQ(expected.size(), 213u);
    EXPECT_EQ(settings_rows(app), expected);  // order of saving

    save_settings(app);
    const SettingsMap stored = load_settings();
    // A map drops the order, which is why the rows were compared as a list before.
    EXPECT_EQ(stored, SettingsMap(expected.begin(), expected.end()));

    // The corrected sizes are stored, so the next start corrects nothing.
    App again = load();
    // The tap still holds the first load's output, so one line here means the second load printed
    // nothing.
    EXPECT_EQ(console.out(), kSizeLine);
    EXPECT_EQ(settings_rows(again), expected);
}

TEST(SettingsReadRules, BooleanAndFloatTexts) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    EXPECT_TRUE(parse_bool("1"));
    // Only the exact text "1" is true; a blank or a leading zero is enough to make it false.
    for (const char* t : {"true", "0", " 1", "01", "", "yes"}) EXPECT_FALSE(parse_bool(t)) << t;

    // Floats are written without an exponent and without needless digits: 1e-5 becomes "0.00001"
    // and 0.1f stays "0.1". NaN and infinity have texts of their own.
    const std::pair<float, const char*> texts[] = {{460.0f, "460"}, {25.5f, "25.5"}, {1.0f, "1"},
                                                   {12.5f, "12.5"}, {0.1f, "0.1"},   {nan, "NaN"}, {1e-5f, "0.00001"}, {-2.5f, "-2.5"}, {0.0f, "0"},
                                                   {inf, "inf"},    {-inf, "-inf"},  {1e20f, "100000000000000000000"}};
    for (auto [v, t] : texts) EXPECT_EQ(format_f32(v), t);
}

// Each row stores a few texts in an empty database, loads an App and checks the fields those texts
// should reach. Keys a row leaves out show the defaults at work.
TEST_F(AppSettings, StoredTextsReadByTheirKeysRules) {
    struct Case {
        const char* what;
        Rows stored;
        std::function<void(const App&)> check;
    };
    const Case cases[] = {
        {"IC-7100 without baud rate", {{"selected_radio", "IC-7100"}},
         [](const App& a) {
             EXPECT_EQ(a.selected_radio, RadioModel::Ic7100);
             // A missing baud rate takes a default that depends on the radio, 19200 here. One that
             // is present but unreadable gives 115200 even for this radio, as the next row shows.
             EXPECT_EQ(a.baud_rate, 19200u);
         }},
        {"IC-7100 with unparsable baud rate", {{"selected_radio", "IC-7100"}, {"baud_rate", "fast"}},
         [](const App& a) { EXPECT_EQ(a.baud_rate, 115200u); }},
        {"signed baud rates", {{"baud_rate", "+9600"}, {"network_server_port", "-1"}},
         [](const App& a) {
             // A leading plus is accepted, so "+9600" reads as 9600. A minus is not, so the port
             // falls back to its default.
             EXPECT_EQ(a.baud_rate, 9600u);
             EXPECT_EQ(a.network_server_port, 50005);
         }},
        {"level overflow and leading zeros", {{"af_gain", "256"}, {"rf_gain", "007"}},
         [](const App& a) {
             // 256 is one more than a level can hold; it is replaced by the default, neither cut
             // to 255 nor wrapped to 0.
             EXPECT_EQ(a.af_gain, 60);
             EXPECT_EQ(a.rf_gain, 7);
         }},
        {"booleans only from exactly 1", {{"show_vfo_window", "true"}, {"tuner", "1"}, {"keyer_datamode_3", "0"}},
         [](const App& a) {
             EXPECT_FALSE(a.show_vfo_window);
             EXPECT_TRUE(a.tuner);
             EXPECT_FALSE(a.keyer.slots[3].mandatory_data_mode);
             EXPECT_TRUE(a.show_mid_window);  // absent: default
         }},
        {"enumerations by exact name",
         {{"mode", "lsb"}, {"mode_b", "FM"}, {"connection_mode", "client"}, {"selected_theme", "Light"},
          {"selected_radio", "ic-705"}, {"performance_profile", "dynamic"}},
         [](const App& a) {
             // Names are matched with their case: "lsb" is unknown and gives the default USB, not
             // LSB.
             EXPECT_EQ(a.mode_a, OperatingMode::Usb);
             EXPECT_EQ(a.mode_b, OperatingMode::Fm);
             EXPECT_EQ(a.connection_mode, ConnectionMode::Local);
             EXPECT_EQ(a.selected_theme, Theme::Light);
             EXPECT_EQ(a.selected_radio, RadioModel::Ic7300);
             EXPECT_EQ(a.performance_profile, PerformanceProfile::Standard);
         }},
        {"VFO keys default to the current-state keys",
         {{"mode", "CW"}, {"frequency", "7100000"}, {"frequency_a", "14074000"}, {"filter", "3"},
          {"filter_b", "x"}, {"is_data_mode", "1"}},
         [](const App& a) {
             EXPECT_EQ(a.mode_a, OperatingMode::Cw);
             // The current frequency comes from the active VFO, A here, whose own key says
             // 14074000. The plain "frequency" key only fills in for a VFO without a usable key of
             // its own, so B gets 7100000.
             EXPECT_EQ(a.frequency, 14074000u);
             EXPECT_EQ(a.frequency_b, 7100000u);
             // An unreadable filter_b is treated like a missing one and takes the 3 from "filter".
             EXPECT_EQ(a.filter_b, 3);
             EXPECT_TRUE(a.is_data_mode_a);
             EXPECT_EQ(a.frequency_text, "14.074000");
         }},
        {"VFO B is any active_vfo but 0", {{"active_vfo", "5"}, {"frequency_b", "145500000"}, {"mode_b", "FM"}},
         [](const App& a) {
             // The number is kept as stored, yet any value but 0 makes B the source of the current
             // frequency and mode.
             EXPECT_EQ(a.active_vfo, 5);
             EXPECT_EQ(a.frequency, 145500000u);
             EXPECT_EQ(a.mode, OperatingMode::Fm);
             EXPECT_EQ(a.last_sent_frequency, 145500000u);
             EXPECT_EQ(a.frequency_text, "145.500000");
         }},
        {"scope stream only with its window", {{"scope_enabled", "1"}, {"scope_show_window", "0"}},
         [](const App& a) { EXPECT_FALSE(a.scope.enabled); }},
        {"scope stream with its window", {{"scope_enabled", "1"}, {"scope_show_window", "1"}, {"scope_waterfall_palette", "9"}},
         [](const App& a) {
             EXPECT_TRUE(a.scope.enabled);
             // The palette number is kept although it is not checked against a range.
             EXPECT_EQ(a.scope.palette, 9);
         }},
        {"texts kept as stored", {{"port_name", ""}, {"keyer_label_3", "CQ"}, {"network_client_ip", " x "}},
         [](const App& a) {
             // An empty port name that was stored counts as a choice and is not replaced by the
             // default port.
             EXPECT_EQ(a.port_name, "");
             EXPECT_EQ(a.keyer.slots[3].label, "CQ");
             EXPECT_EQ(a.keyer.slots[4].label, "Slot Mémoire #5");
             // Blanks around the address are kept, since texts are not trimmed.
             EXPECT_EQ(a.network_client_ip, " x ");
         }},
        {"keyer show flag follows show_keyer_window", {{"show_keyer_window", "1"}},
         [](const App& a) { EXPECT_TRUE(a.keyer.show_window); }},
        {"no range check on parsed values", {{"filter_a", "7"}, {"af_gain", "0"}, {"frequency_a", "0"}, {"scope_span", "3"}},
         [](const App& a) {
             // Goes through filter_a: A is active by default, so its filter becomes the current
             // one.
             EXPECT_EQ(a.filter, 7);
             EXPECT_EQ(a.af_gain, 0);
             EXPECT_EQ(a.frequency, 0u);
             EXPECT_EQ(a.scope.span, 3u);
         }},
        {"unusable numbers take their defaults",
         {{"vfo_window_x", "NaN"}, {"vfo_window_y", "1e30"}, {"mem_window_width", "inf"}, {"mem_window_height", "-5"},
          {"vfo_step", "0"}, {"keyer_duration_0", "-1"}, {"keyer_interval_0", "nan"}, {"keyer_duration_1", "1e9"},
          {"keyer_duration_2", "7.5"}, {"scope_waterfall_width", "0"}, {"scope_waterfall_height", "0"}},
         [](const App& a) {
             // NaN and a finite but absurd 1e30 are treated alike: both give the default position.
             EXPECT_EQ(a.window_geometry[0].x, 100.0f);
             EXPECT_EQ(a.window_geometry[0].y, 100.0f);
             EXPECT_EQ(a.window_geometry[7].width, 650.0f);
             EXPECT_EQ(a.window_geometry[7].height, 500.0f);
             // A step of 0 could not move the frequency, so it counts as unusable.
             EXPECT_EQ(a.vfo_step, 10u);
             // A negative duration gives the default, while one that is too long, as in slot 1, is
             // cut to the limit.
             EXPECT_EQ(a.keyer.slots[0].tx_duration, 5.0f);
             EXPECT_EQ(a.keyer.slots[0].rx_interval, 10.0f);
             EXPECT_EQ(a.keyer.slots[1].tx_duration, 86400.0f);  // a day at most
             EXPECT_EQ(a.keyer.slots[2].tx_duration, 7.5f);
             // A waterfall size of 0 is raised to 1 instead of taking its default, so the image
             // always has a pixel: 1 by 1 gives the size of 1 below.
             EXPECT_EQ(a.scope.width, 1u);
             EXPECT_EQ(a.scope.height, 1u);
             EXPECT_EQ(a.scope.pixels.size(), 1u);
         }},
        {"waterfall size clamped from above", {{"scope_waterfall_width", "99999999999"}, {"scope_waterfall_height", "200"}},
         [](const App& a) {
             // The stored number does not fit 32 bits and is still clamped, not rejected, so it
             // must be read in a wider type first.
             EXPECT_EQ(a.scope.width, kWaterfallMaxWidth);
             EXPECT_EQ(a.scope.height, 200u);
             EXPECT_EQ(a.scope.pixels.size(), kWaterfallMaxWidth * 200);
             // The spectrum has one entry per column and must follow the clamped width.
             EXPECT_EQ(a.scope.spectrum.size(), kWaterfallMaxWidth);
         }},
    };
    for (const auto& c : cases) {
        // The checks sit in lambdas, so without this a failure would not name its row.
        SCOPED_TRACE(c.what);
        // Each case starts from an empty table.
        std::filesystem::remove("memories.db");
        // SQLite in WAL mode keeps these two files beside the database. Left behind, they could
        // bring parts of the previous row's data into the next.
        std::filesystem::remove("memories.db-wal");
        std::filesystem::remove("memories.db-shm");
        store(c.stored);
        App app = load_quietly();
        c.check(app);
    }
}

TEST_F(AppSettings, NoSerialPortGivesCom3) {
    // Emptied before loading, because the default port is chosen while the App loads.
    serial_ports_.clear();
    App app = load_quietly();
    EXPECT_TRUE(app.serial_ports.empty());
    EXPECT_EQ(app.port_name, "COM3");
}

// A restored file with another waterfall size remakes the scope's image; the
// textures the renderer already holds for it are taken on, not made again.
TEST_F(AppSettings, AnotherScopeSizeKeepsTheScopesTextures) {
    App app = load_quietly();
    // Two different handles, so that losing one or swapping them would show.
    app.scope.texture = 7u;
    app.scope.plot_texture = 8u;
    apply_settings_map(app, {{"scope_waterfall_width", "300"}, {"scope_waterfall_height", "40"}});
    // 300 by 40 makes 12000 pixels, proof that the image was remade while the handles stayed.
    EXPECT_EQ(app.scope.pixels.size(), 300u * 40u);
    EXPECT_EQ(app.scope.texture, std::optional<platform::gui::TextureHandle>(7u));
    EXPECT_EQ(app.scope.plot_texture, std::optional<platform::gui::TextureHandle>(8u));
}

// Sets fields to values other than their defaults, so a key that is not saved or not read back
// shows up as a difference.
TEST_F(AppSettings, ValuesOfEveryKindSurviveSaveAndLoad) {
    App app = load_quietly();
    app.selected_radio = RadioModel::Ic9700;
    app.selected_theme = Theme::Colorful;
    app.performance_profile = PerformanceProfile::Dynamic;
    app.language.active_language = "de";
    app.port_name = "";
    // The largest 32-bit number, which would not survive a signed type of the same size.
    app.baud_rate = 4294967295u;
    app.audio_mic_device = "Microphone (USB Audio CODEC) [2]";
    app.rx_audio_monitor = true;
    app.vfo_step = 1000000;
    app.af_gain = 0;
    app.agc = 3;
    app.noise_reduction = true;
    app.scope.show_window = true;
    app.scope.enabled = true;
    app.scope.span = 1000000;
    app.scope.offset = 12.25f;
    app.scope.gain = 4.5f;
    app.scope.palette = 6;
    app.show_menu_window = true;
    app.show_vfo_window = false;
    app.window_geometry[3] = {800.5f, 600.0f, -120.75f, 1500.0f};
    app.tx_lock = true;
    app.active_vfo = 1;
    app.split_active = true;
    app.frequency_a = 7074000;
    app.frequency_b = 1299999999;
    // VFO B is active, and loading takes the current values from the active VFO. They have to
    // agree with B's here, or the reloaded rows would differ.
    app.frequency = app.frequency_b;
    app.mode_a = OperatingMode::Lsb;
    app.mode_b = OperatingMode::Cw;
    app.mode = app.mode_b;
    app.filter_b = 3;
    app.filter = 3;
    app.is_data_mode_b = true;
    app.is_data_mode = true;
    app.connection_mode = ConnectionMode::Server;
    app.network_server_port = 65535;
    app.network_client_ip = "";
    // Quotes, semicolons and backslashes have to come back unchanged, and the last slot shows that
    // the whole range of slots is covered.
    app.keyer.slots[19] = {"Balise; \"test\"", "samples\\cq.mp3", 12.5f, 120.0f, false};
    app.keyer.chosen_card = "Haut-parleurs [1]";
    app.proxy_port_name = "COM10;COM11";
    save_settings(app);

    App again = load_quietly();
    Rows saved = settings_rows(app);
    Rows loaded = settings_rows(again);
    // active_language is read at start-up, not by load_app.
    saved[3].second = loaded[3].second = "";
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(load_settings().at("active_language"), "de");
    EXPECT_EQ(again.frequency, 1299999999u);
    EXPECT_EQ(again.mode, OperatingMode::Cw);
}

TEST_F(AppSettings, WindowSizesBelowTheirFloorsAreRaisedAndWrittenBack) {
    // The vfo row misses its width floor by a tenth, the menu row is too low but wide enough, and
    // the others meet or exceed their floors.
    const Rows stored = {{"vfo_window_width", "459.9"}, {"vfo_window_height", "600"},
                         {"menu_window_width", "260"},   {"menu_window_height", "450"},
                         {"mid_window_width", "300"},    {"mid_window_height", "600"},
                         {"right_window_width", "316"},  {"right_window_height", "488"},
                         {"scope_window_width", "604"},  {"scope_window_height", "390"},
                         {"keyer_window_width", "717"},  {"keyer_window_height", "412"},
                         {"clock_window_width", "267"},  {"clock_window_height", "140"}};
    testsupport::ConsoleTap console(false);
    App app = load_with(stored);
    EXPECT_EQ(console.out(), kSizeLine);
    EXPECT_EQ(app.window_geometry[0].width, 460.0f);
    // One dimension below its floor resets both: the stored height of 600 was large enough and
    // still becomes 548. In the same way the menu width goes from 260 to 240.
    EXPECT_EQ(app.window_geometry[0].height, 548.0f);
    EXPECT_EQ(app.window_geometry[6].width, 240.0f);
    EXPECT_EQ(app.window_geometry[6].height, 554.0f);
    EXPECT_EQ(app.window_geometry[1].width, 300.0f);  // large enough: kept

    const SettingsMap map = load_settings();
    EXPECT_EQ(map.at("vfo_window_width"), "460");
    EXPECT_EQ(map.at("vfo_window_height"), "548");
    EXPECT_EQ(map.at("menu_window_height"), "554");
    EXPECT_EQ(map.at("mid_window_width"), "300");
    // Sizes that were never stored are written as well, here for a window the stored rows do not
    // mention.
    EXPECT_EQ(map.at("csv_window_height"), "360");
    EXPECT_EQ(map.count("vfo_window_x"), 0u);  // positions are not rewritten
    // Eleven windows with a width and a height each make 22; any further row would mean that
    // loading wrote more than sizes.
    EXPECT_EQ(map.size(), 22u);
}

TEST_F(AppSettings, SizesAreSavedAtLeastAtTheirFloors) {
    App app = load_quietly();
    app.window_geometry[0].width = 100.0f;
    // NaN compares false with everything, so a plain "smaller than the floor" test would let it
    // through.
    app.window_geometry[1].height = NAN;
    app.window_geometry[2].x = NAN;
    const Rows rows = settings_rows(app);
    // Gives "?" for a key that is not there, so a missing row fails the comparison with a readable
    // text.
    auto text = [&](const std::string& key) {
        for (const auto& [k, v] : rows)
            if (k == key) return v;
        return std::string("?");
    };
    EXPECT_EQ(text("vfo_window_width"), "460");
    // Only the saved text is raised; the App keeps its own width.
    EXPECT_EQ(app.window_geometry[0].width, 100.0f);
    EXPECT_EQ(text("mid_window_height"), "545");
    // Positions have no floor, so NaN is saved as it is, and loading turns it into the default
    // position.
    EXPECT_EQ(text("right_window_x"), "NaN");
}

TEST_F(AppSettings, InfoTextCreatedOnlyWhenMissing) {
    App first = load_quietly();
    EXPECT_EQ(first.info_text, kDefaultInfoText);
    EXPECT_EQ(read_file("info.txt"), kDefaultInfoText);
    const std::string text = kDefaultInfoText;
    // The default text is fixed by its line count and its first line, 60 equal signs and a
    // newline, which is 61 characters.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_EQ(text.substr(0, 61), std::string(60, '=') + "\n");

    // Overwrites the file the first load made, as a user would; the second load must read it and
    // leave it alone.
    write_file("info.txt", "Mes notes\n");
    App second = load_quietly();
    EXPECT_EQ(second.info_text, "Mes notes\n");
    EXPECT_EQ(read_file("info.txt"), "Mes notes\n");
}

TEST_F(AppSettings, FailedSettingsWriteKeepsTheHistoryFile) {
    testsupport::ConsoleTap console(false);
    App app = load();
    write_file("waterfall_history.bin", "old");
    // Two lines as wide as the scope, all of value 7, so the bytes on disk are easy to predict.
    app.scope.waterfall_history.assign(2, std::vector<std::uint8_t>(app.scope.width, 7));

    // A writer reports failure by returning a text and success by returning nothing. The history
    // is written only after the settings went through, so the old file has to survive.
    save_settings(app, [](const Rows&) { return std::optional<std::string>("database is locked"); });
    EXPECT_EQ(console.err(),
              "Échec de la sauvegarde des paramètres : database is locked\n");
    EXPECT_EQ(read_file("waterfall_history.bin"), "old");

    save_settings(app);
    // The file is the history lines one after another with nothing in between: twice the scope
    // width in bytes.
    EXPECT_EQ(read_file("waterfall_history.bin"), std::string(2 * app.scope.width, '\x07'));
    // No temporary file may remain after a save that succeeded.
    EXPECT_FALSE(std::filesystem::exists("waterfall_history.bin.tmp"));
}

// A save writes only what changed, and what it leaves alone stays as it was.
TEST_F(AppSettings, ASaveAfterOneChangeWritesThatRowAndKeepsTheOthers) {
    App app = load();
    save_settings(app);
    store({{"rf_gain", "7"}});  // written behind the App's back, as by another writer
    app.af_gain = 11;
    save_settings(app);
    const SettingsMap stored = load_settings();
    EXPECT_EQ(stored.at("af_gain"), "11");
    // The App's own rf_gain has not changed since its last save, so comparing with that save would
    // miss this row. The comparison has to be with what is stored now.
    EXPECT_EQ(stored.at("rf_gain"), "255") << "a row that differs from the App is written too";
    // One row for each known key, so the save neither dropped nor added any.
    EXPECT_EQ(stored.size(), settings_keys().size());
}

// The loop's follower: the first pass only notes, a pass with a change writes
// the rows that changed, a pass without one writes nothing.
TEST_F(AppSettings, TheLoopWritesTheRowsAPassChanged) {
    App app = load();
    std::vector<Rows> writes;
    // Records what it is given and returns nothing, which counts as success.
    const auto writer = [&](const Rows& rows) {
        writes.push_back(rows);
        return std::optional<std::string>();
    };
    SettingsFollower follower;
    follower.save_changed(app, writer);
    // The first pass has nothing to compare with, so writing here would store every row at each
    // start.
    EXPECT_TRUE(writes.empty());
    // Both fields are set because A is the active VFO and each has its own row, so one change of
    // frequency gives two rows.
    app.frequency = app.frequency_a = 7'100'000;
    follower.save_changed(app, writer);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (Rows{{"frequency", "7100000"}, {"frequency_a", "7100000"}}));
    follower.save_changed(app, writer);
    // Still one write: the follower now compares with the rows of the second pass.
    EXPECT_EQ(writes.size(), 1u);
}

// Frequencies are whole hertz shown as megahertz with six decimals, so 500000 becomes "0.500000".
TEST(AppHelpers, FrequencyTextAndSaturatingSteps) {
    EXPECT_EQ(format_frequency_text(14074000), "14.074000");
    EXPECT_EQ(format_frequency_text(500000), "0.500000");
    EXPECT_EQ(format_frequency_text(0), "0.000000");
    EXPECT_EQ(step_frequency(14074000, 10, true), 14074010u);
    // The type is unsigned: without saturation 5 minus 10 would wrap to a huge frequency, and the
    // step near the maximum would wrap to a tiny one.
    EXPECT_EQ(step_frequency(5, 10, false), 0u);
    EXPECT_EQ(step_frequency(UINT64_MAX - 3, 10, true), UINT64_MAX);
}

}  // namespace
}  // namespace quorvan
