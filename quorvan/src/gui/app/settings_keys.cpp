/*
 * Holds the table that maps each settings key to a reader and a writer for an App field, with the
 * number parsers and the float formatter they use. build_keys makes the table once;
 * read_settings_keys runs the readers in table order and settings_rows runs the writers in the
 * same order. A reader gets a null pointer when the row is missing and then picks the default.
 * Some defaults come from fields that earlier rows fill, so the order of the keys is part of the
 * behaviour.
 */
#include "gui/app/settings_keys.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "gui/app/app.hpp"
#include "gui/app/control_fields.hpp"
#include "gui/view_layout/floating_window_table.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

// U8 to U64: digits with an optional leading "+".
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    return platform::parse_unsigned_decimal<T>(s, platform::LeadingPlus::Allowed);
}

// The position is the Theme's numeric value: the reader casts the index to the enum and the writer
// indexes with it. The order must follow the enum.
constexpr const char* kThemeNames[] = {"Dark", "MediumDark", "Colorful", "Light"};
// Indexed by ConnectionMode in the same way.
constexpr const char* kConnectionNames[] = {"Local", "Server", "Client"};

// A missing row and unreadable text both give the default. `get` is called with a const and a
// non-const App, hence the generic lambdas that return a reference. std::to_string promotes a
// one-byte value to int, so 7 is written as "7" and not as a character.
template <class T, class Get>
SettingKey uint_key(std::string key, T def, Get get) {
    return {std::move(key),
            [=](App& a, const std::string* s, const SettingsMap&) {
                get(a) = s ? parse_unsigned<T>(*s).value_or(def) : def;
            },
            [=](const App& a) { return std::to_string(get(a)); }};
}

// The default serves only for a missing row; whatever text is stored goes to parse_bool.
template <class Get>
SettingKey bool_key(std::string key, bool def, Get get) {
    return {std::move(key), [=](App& a, const std::string* s, const SettingsMap&) { get(a) = s ? parse_bool(*s) : def; },
            [=](const App& a) { return format_bool(get(a)); }};
}

// A stored empty text counts as a value and does not bring the default back.
template <class Get>
SettingKey text_key(std::string key, std::string def, Get get) {
    return {std::move(key), [=](App& a, const std::string* s, const SettingsMap&) { get(a) = s ? *s : def; },
            [=](const App& a) { return std::string(get(a)); }};
}

// A float turned by `take` into the value the App keeps; unreadable text
// gives the default.
template <class Get, class Take>
SettingKey f32_taken_key(std::string key, float def, Get get, Take take) {
    return {std::move(key),
            [=](App& a, const std::string* s, const SettingsMap&) {
                // No row and unreadable text end up alike as an empty optional. The default is
                // stored as it is, without passing through `take`.
                const auto p = s ? parse_f32(*s) : std::nullopt;
                get(a) = p ? take(*p) : def;
            },
            [=](const App& a) { return format_f32(get(a)); }};
}

// A float whose stored value must also pass `usable`, else the default.
template <class Get, class Usable>
SettingKey f32_key(std::string key, float def, Get get, Usable usable) {
    // With the finite check and a default of 25, a stored "NaN" yields 25, while 300 is kept.
    return f32_taken_key(std::move(key), def, get, [=](float v) { return usable(v) ? v : def; });
}

// A keyer duration: a value the cycle cannot use is brought to one it can.
template <class Get>
SettingKey keyer_seconds_key(std::string key, float def, Get get) {
    return f32_taken_key(std::move(key), def, get, [=](float v) { return usable_keyer_seconds(v, def); });
}

// `fallback_from` names the App field copied when the row is missing; null means USB. That field
// must have been read earlier in the table. It plays no part for a row that exists but holds an
// unknown mode.
template <class Get>
SettingKey mode_key(std::string key, Get get, OperatingMode App::*fallback_from) {
    return {std::move(key),
            [=](App& a, const std::string* s, const SettingsMap&) {
                // Unlike a memory's, an unknown stored mode reads as USB.
                get(a) = s ? operating_mode_from_text(*s).value_or(OperatingMode::Usb)
                           : (fallback_from ? a.*fallback_from : OperatingMode::Usb);
            },
            [=](const App& a) { return std::string(operating_mode_text(get(a))); }};
}

// A width of 0 passes here; raise_window_sizes lifts it to the window's floor later.
bool size_usable(float v) { return std::isfinite(v) && v >= 0.0f && v <= kMaxWindowSize; }
// The limit applies to the absolute value, so negative positions are accepted down to the same
// distance.
bool position_usable(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxWindowCoordinate; }

// A size row never goes below the window's floor; a NaN is written as the floor.
std::string saved_size(float v, float floor) { return format_f32(std::isnan(v) ? floor : std::max(v, floor)); }

// A control's default is the initial value of its App field.
SettingKey control_key(const ControlField& f, const App& fresh) {
    // A control is either a switch, with a `flag` member pointer, or a one-byte level. The pointer
    // is captured by value because the lambda outlives this call.
    if (f.flag) return bool_key(f.settings_key, fresh.*f.flag, [m = f.flag](auto& a) -> auto& { return a.*m; });
    return uint_key<std::uint8_t>(f.settings_key, fresh.*f.level, [m = f.level](auto& a) -> auto& { return a.*m; });
}

// Later readers depend on earlier ones: scope_enabled needs scope_show_window, and the A and B VFO
// rows fall back on frequency, mode, filter and is_data_mode. Move a key only after checking what
// its reader takes from the App.
std::vector<SettingKey> build_keys() {
    // A default-built App, the source of the controls' defaults; control_key copies the values, so
    // it may go away afterwards.
    const App fresh;
    std::vector<SettingKey> k;
    // Only saves reallocations; another number of keys would work as well.
    k.reserve(213);
    k.push_back({"selected_radio",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // A missing row and an unknown name both select the IC-7300.
                     a.selected_radio = (s ? radio_model_from_name(*s) : std::nullopt).value_or(RadioModel::Ic7300);
                 },
                 [](const App& a) { return std::string(radio_traits(a.selected_radio).name); }});
    k.push_back({"selected_theme",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // Set first, so that a missing row or a name outside the list leaves Dark.
                     // The loop bound must match the length of kThemeNames.
                     a.selected_theme = Theme::Dark;
                     for (std::size_t i = 0; s && i < 4; ++i)
                         if (*s == kThemeNames[i]) a.selected_theme = static_cast<Theme>(i);
                 },
                 [](const App& a) { return std::string(kThemeNames[static_cast<std::size_t>(a.selected_theme)]); }});
    k.push_back({"performance_profile",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // Exactly "Dynamic" selects that profile; any other text means Standard.
                     a.performance_profile =
                         s && *s == "Dynamic" ? PerformanceProfile::Dynamic : PerformanceProfile::Standard;
                 },
                 [](const App& a) {
                     return std::string(a.performance_profile == PerformanceProfile::Dynamic ? "Dynamic" : "Standard");
                 }});
    // Read at start-up, before the App exists.
    k.push_back({"active_language", [](App&, const std::string*, const SettingsMap&) {},
                 [](const App& a) { return a.language.active_language; }});
    k.push_back({"port_name",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // Without a stored port, the first one listed is taken, so serial_ports must
                     // be filled before the keys are read.
                     a.port_name = s ? *s : (a.serial_ports.empty() ? kDefaultPortName : a.serial_ports.front());
                 },
                 [](const App& a) { return a.port_name; }});
    k.push_back({"baud_rate",
                 [](App& a, const std::string* s, const SettingsMap& all) {
                     if (s) {
                         // Unreadable text gives 115200 whatever the radio; the choice by model
                         // below is for a missing row alone.
                         a.baud_rate = parse_u32(*s).value_or(115200);
                     } else {
                         // Looks at the stored text of the radio row rather than at the App. With
                         // "IC-7100" stored and no baud_rate row the rate is 19200; with another
                         // model, or no radio row either, it is 115200.
                         auto radio = all.find("selected_radio");
                         a.baud_rate = radio != all.end() && radio->second == "IC-7100" ? 19200 : 115200;
                     }
                 },
                 [](const App& a) { return std::to_string(a.baud_rate); }});
    k.push_back(text_key("audio_input_device", "", [](auto& a) -> auto& { return a.audio_input_device; }));
    k.push_back(text_key("audio_output_device", "", [](auto& a) -> auto& { return a.audio_output_device; }));
    k.push_back(text_key("audio_monitor_device", "", [](auto& a) -> auto& { return a.audio_monitor_device; }));
    k.push_back(text_key("audio_mic_device", "", [](auto& a) -> auto& { return a.audio_mic_device; }));
    k.push_back(bool_key("rx_audio_monitor", false, [](auto& a) -> auto& { return a.rx_audio_monitor; }));
    k.push_back(uint_key<std::uint64_t>("frequency", 14074000, [](auto& a) -> auto& { return a.frequency; }));
    k.push_back(mode_key("mode", [](auto& a) -> auto& { return a.mode; }, nullptr));
    k.push_back(uint_key<std::uint8_t>("filter", 1, [](auto& a) -> auto& { return a.filter; }));
    k.push_back(bool_key("is_data_mode", false, [](auto& a) -> auto& { return a.is_data_mode; }));
    k.push_back({"vfo_step",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     auto v = s ? parse_u64(*s) : std::nullopt;
                     // A step of 0 tunes nowhere; one above 1 GHz leaves every band at once.
                     a.vfo_step = v && *v >= 1 && *v <= 1'000'000'000 ? *v : 10;
                 },
                 [](const App& a) { return std::to_string(a.vfo_step); }});
    // The controls take their place in the table's order here, except the USB levels, which follow
    // tx_lock further down.
    for (const ControlField& f : kControlFields)
        if (!is_usb_level(f)) k.push_back(control_key(f, fresh));
    // Must stay before scope_enabled, whose reader looks at this field.
    k.push_back(bool_key("scope_show_window", false, [](auto& a) -> auto& { return a.scope.show_window; }));
    // The stream comes back on only together with its window.
    k.push_back({"scope_enabled",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // A stored true with the window hidden reads as false, and so does a missing
                     // row.
                     a.scope.enabled = s && parse_bool(*s) && a.scope.show_window;
                 },
                 [](const App& a) { return format_bool(a.scope.enabled); }});
    k.push_back(uint_key<std::uint32_t>("scope_span", 50000, [](auto& a) -> auto& { return a.scope.span; }));
    // Any finite value stands, outside the sliders' range too; a NaN would reach the colours.
    const auto finite = [](float v) { return std::isfinite(v); };
    k.push_back(f32_key("scope_waterfall_offset", 25.0f, [](auto& a) -> auto& { return a.scope.offset; }, finite));
    k.push_back(f32_key("scope_waterfall_gain", 1.0f, [](auto& a) -> auto& { return a.scope.gain; }, finite));
    k.push_back(uint_key<std::uint8_t>("scope_waterfall_palette", 0, [](auto& a) -> auto& { return a.scope.palette; }));
    k.push_back({"scope_waterfall_width",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // Read as 64 bits, so a number too large for 32 bits still reaches the clamp
                     // instead of turning into the default. The default passes through the clamp
                     // as well.
                     a.scope.width = clamp_waterfall_width(s ? parse_u64(*s).value_or(kScopeSweepSize) : kScopeSweepSize);
                 },
                 [](const App& a) { return std::to_string(a.scope.width); }});
    k.push_back({"scope_waterfall_height",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     a.scope.height = clamp_waterfall_height(s ? parse_u64(*s).value_or(100) : 100);
                 },
                 [](const App& a) { return std::to_string(a.scope.height); }});
    k.push_back(bool_key("show_vfo_window", true, [](auto& a) -> auto& { return a.show_vfo_window; }));
    k.push_back(bool_key("show_mid_window", true, [](auto& a) -> auto& { return a.show_mid_window; }));
    k.push_back(bool_key("show_right_window", true, [](auto& a) -> auto& { return a.show_right_window; }));
    k.push_back({"show_keyer_window",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     a.show_keyer_window = s && parse_bool(*s);
                     // The keyer holds its own copy of the flag; both are set from the one row.
                     a.keyer.show_window = a.show_keyer_window;
                 },
                 [](const App& a) { return format_bool(a.show_keyer_window); }});
    k.push_back(bool_key("show_clock_window", false, [](auto& a) -> auto& { return a.show_clock_window; }));
    k.push_back(bool_key("show_menu_window", false, [](auto& a) -> auto& { return a.show_menu_window; }));
    k.push_back(bool_key("show_mem_manager", false, [](auto& a) -> auto& { return a.show_mem_manager; }));
    k.push_back(bool_key("show_config_window", false, [](auto& a) -> auto& { return a.show_config_window; }));
    k.push_back(bool_key("show_info_window", false, [](auto& a) -> auto& { return a.show_info_window; }));
    k.push_back(bool_key("show_csv_manager", false, [](auto& a) -> auto& { return a.show_csv_manager; }));
    k.push_back(bool_key("show_gains_window", false, [](auto& a) -> auto& { return a.show_gains_window; }));
    // Width and height rows for each window, in the order of kFloatingWindows. `w` is captured by
    // value, so each lambda keeps its own window after the loop has moved on.
    for (std::size_t w = 0; w < kGeometryWindowCount; ++w) {
        const FloatingWindowEntry& d = kFloatingWindows[w];
        const std::string p = d.settings_prefix;
        SettingKey width = f32_key(p + "_window_width", d.defaults.width,
                                   [w](auto& a) -> auto& { return a.window_geometry[w].width; }, size_usable);
        // The writer replaces the one from f32_key so that a width below the floor is never
        // stored. The reader has no floor: it lets a small stored size through, and
        // raise_window_sizes can then notice and correct it.
        width.write = [w, floor = d.startup_floor.width](const App& a) { return saved_size(a.window_geometry[w].width, floor); };
        SettingKey height = f32_key(p + "_window_height", d.defaults.height,
                                    [w](auto& a) -> auto& { return a.window_geometry[w].height; }, size_usable);
        // The same floor rule for the height.
        height.write = [w, floor = d.startup_floor.height](const App& a) { return saved_size(a.window_geometry[w].height, floor); };
        k.push_back(std::move(width));
        k.push_back(std::move(height));
    }
    // Positions come in a second loop, after the sizes of all these windows. They are written as
    // they are, with no floor.
    for (std::size_t w = 0; w < kGeometryWindowCount; ++w) {
        const FloatingWindowEntry& d = kFloatingWindows[w];
        const std::string p = d.settings_prefix;
        k.push_back(f32_key(p + "_window_x", d.defaults.x, [w](auto& a) -> auto& { return a.window_geometry[w].x; }, position_usable));
        k.push_back(f32_key(p + "_window_y", d.defaults.y, [w](auto& a) -> auto& { return a.window_geometry[w].y; }, position_usable));
    }
    k.push_back(bool_key("tx_lock", false, [](auto& a) -> auto& { return a.tx_lock; }));
    // The controls left out of the first pass; the two opposite tests give each control exactly
    // one key.
    for (const ControlField& f : kControlFields)
        if (is_usb_level(f)) k.push_back(control_key(f, fresh));
    // Any one-byte number is accepted; the code that uses it treats everything except 0 as the B
    // VFO.
    k.push_back(uint_key<std::uint8_t>("active_vfo", 0, [](auto& a) -> auto& { return a.active_vfo; }));
    k.push_back(bool_key("split_active", false, [](auto& a) -> auto& { return a.split_active; }));
    // The VFOs default to the values read for the current state (rows 11 to 14).
    k.push_back({"frequency_a",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // Missing and unreadable rows both take the current frequency. With frequency
                     // at 7074000 and no frequency_a row, the VFO starts at 7074000.
                     a.frequency_a = s ? parse_u64(*s).value_or(a.frequency) : a.frequency;
                 },
                 [](const App& a) { return std::to_string(a.frequency_a); }});
    k.push_back({"frequency_b",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     a.frequency_b = s ? parse_u64(*s).value_or(a.frequency) : a.frequency;
                 },
                 [](const App& a) { return std::to_string(a.frequency_b); }});
    // A missing row copies the mode read earlier, but an unknown text gives USB, unlike
    // frequency_a, which falls back on the current value in both cases.
    k.push_back(mode_key("mode_a", [](auto& a) -> auto& { return a.mode_a; }, &App::mode));
    k.push_back(mode_key("mode_b", [](auto& a) -> auto& { return a.mode_b; }, &App::mode));
    k.push_back({"filter_a",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // A number that parse_u8 does not accept falls back on the filter read
                     // earlier, like a missing row.
                     a.filter_a = s ? parse_u8(*s).value_or(a.filter) : a.filter;
                 },
                 [](const App& a) { return std::to_string(a.filter_a); }});
    k.push_back({"filter_b",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     a.filter_b = s ? parse_u8(*s).value_or(a.filter) : a.filter;
                 },
                 [](const App& a) { return std::to_string(a.filter_b); }});
    k.push_back({"is_data_mode_a",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // The fallback applies to a missing row only; stored text is always decided
                     // by parse_bool.
                     a.is_data_mode_a = s ? parse_bool(*s) : a.is_data_mode;
                 },
                 [](const App& a) { return format_bool(a.is_data_mode_a); }});
    k.push_back({"is_data_mode_b",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     a.is_data_mode_b = s ? parse_bool(*s) : a.is_data_mode;
                 },
                 [](const App& a) { return format_bool(a.is_data_mode_b); }});
    k.push_back({"connection_mode",
                 [](App& a, const std::string* s, const SettingsMap&) {
                     // Stays Local when the row is missing or its name is not in the list, so an
                     // unknown text never selects a network mode.
                     a.connection_mode = ConnectionMode::Local;
                     for (std::size_t i = 0; s && i < 3; ++i)
                         if (*s == kConnectionNames[i]) a.connection_mode = static_cast<ConnectionMode>(i);
                 },
                 [](const App& a) {
                     return std::string(kConnectionNames[static_cast<std::size_t>(a.connection_mode)]);
                 }});
    k.push_back(uint_key<std::uint16_t>("network_server_port", 50005, [](auto& a) -> auto& { return a.network_server_port; }));
    k.push_back(text_key("network_client_ip", "127.0.0.1", [](auto& a) -> auto& { return a.network_client_ip; }));
    // Five rows per keyer slot, with the slot number at the end of the key: slot 0 has
    // "keyer_label_0". The number is part of the stored key, so rows follow the slot's position
    // and not its label.
    for (std::size_t i = 0; i < kKeyerSlotCount; ++i) {
        const std::string n = std::to_string(i);
        // The slot's own defaults. They are copied into the keys, as `def` lasts for one turn of
        // the loop.
        const KeyerSlot def = default_keyer_slot(i);
        k.push_back(text_key("keyer_label_" + n, def.label, [i](auto& a) -> auto& { return a.keyer.slots[i].label; }));
        // The duration and the interval go through usable_keyer_seconds when read, so a number
        // that parses but cannot be used is adjusted there; unreadable text gives the slot's
        // default.
        k.push_back(keyer_seconds_key("keyer_duration_" + n, def.tx_duration,
                                      [i](auto& a) -> auto& { return a.keyer.slots[i].tx_duration; }));
        k.push_back(keyer_seconds_key("keyer_interval_" + n, def.rx_interval,
                                      [i](auto& a) -> auto& { return a.keyer.slots[i].rx_interval; }));
        k.push_back(bool_key("keyer_datamode_" + n, def.mandatory_data_mode,
                             [i](auto& a) -> auto& { return a.keyer.slots[i].mandatory_data_mode; }));
        k.push_back(text_key("keyer_mp3path_" + n, "", [i](auto& a) -> auto& { return a.keyer.slots[i].mp3_path; }));
    }
    // kAutomaticCard stands in only when no row exists; a stored card name is kept without
    // checking that the card is present.
    k.push_back(text_key("keyer_chosen_device", kAutomaticCard, [](auto& a) -> auto& { return a.keyer.chosen_card; }));
    k.push_back(text_key("proxy_port_name", "", [](auto& a) -> auto& { return a.proxy_port_name; }));
    k.push_back(text_key("network_allowed_clients", std::string(kDefaultAllowedClients),
                         [](auto& a) -> auto& { return a.network_allowed_clients; }));
    return k;
}

}  // namespace

std::optional<std::uint8_t> parse_u8(std::string_view s) { return parse_unsigned<std::uint8_t>(s); }
std::optional<std::uint16_t> parse_u16(std::string_view s) { return parse_unsigned<std::uint16_t>(s); }
std::optional<std::uint32_t> parse_u32(std::string_view s) { return parse_unsigned<std::uint32_t>(s); }
std::optional<std::uint64_t> parse_u64(std::string_view s) { return parse_unsigned<std::uint64_t>(s); }

std::optional<float> parse_f32(std::string_view s) { return platform::parse_decimal_float(s); }

// Plain decimal text, never with an exponent. The shortest digits that read back as the same float
// are taken from to_chars, then the decimal point is placed by hand. Whole numbers get no point:
// 25 is written "25". NaN and the infinities are handled first because they have no digits to
// rearrange.
std::string format_f32(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Shortest round-trip digits first, then written out without exponent.
    char buf[64];
    // No precision is passed, which is what makes to_chars choose the shortest form that reads
    // back exactly.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc{}) return "0";
    const std::string sci(buf, end);
    const auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    // The exponent comes with a sign and at least two digits, such as "+04" or "-03", and stoi
    // accepts both.
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string sign;
    // The sign is taken off so that the digits can be counted and cut by position; it goes back on
    // at the end. Negative zero therefore stays "-0".
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // digits = d0 d1 d2 ..., value = d0.d1d2... x 10^exponent
    const int point = exponent + 1;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        // The value is below 1: 0.00125 arrives as 1.25e-03, so the digits are 125 and point is
        // -2, giving "0." then two zeros then "125".
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // No fraction is left: 50000 arrives as 5e+04, so the digit is 5 and point is 5, and four
        // zeros are added.
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // The point falls among the digits: 25.5 arrives as 2.55e+01, so 255 is cut after two
        // digits.
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

// Built on the first call and shared from then on. The order never changes, so a position in the
// table means the same key throughout a run.
const std::vector<SettingKey>& settings_keys() {
    static const std::vector<SettingKey> keys = build_keys();
    return keys;
}

// Each reader runs whether or not its row exists, so this sets defaults over whatever the App
// held. Keys in the map that the table does not know are ignored.
void read_settings_keys(App& app, const SettingsMap& stored) {
    for (const auto& row : settings_keys()) {
        auto it = stored.find(row.key);
        row.read(app, it == stored.end() ? nullptr : &it->second, stored);
    }
}

// One row per key, in table order. SettingsFollower relies on this when it compares two lists
// position by position.
std::vector<std::pair<std::string, std::string>> settings_rows(const App& app) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(settings_keys().size());
    for (const auto& row : settings_keys()) rows.emplace_back(row.key, row.write(app));
    return rows;
}

}  // namespace quorvan
