// The meters and reception buttons without a window: value texts, the
// S-meter ramp, the segments, the intake of meter readings, the button rows'
// widths and what a click changes and sends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_tap.hpp"
#include "fake_link.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/view/meter_logic.hpp"
#include "gui/view/reception_logic.hpp"
#include "gui/view_layout/view_keys.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;

struct TextCase {
    std::uint8_t reading;
    const char* text;
};

// Takes the plain formatting function, so one loop serves all five meters. The reading is turned
// into an int for the message because a uint8_t would print as a character.
void expect_texts(std::string (*format)(std::uint8_t), std::initializer_list<TextCase> cases) {
    for (const TextCase& c : cases) EXPECT_EQ(format(c.reading), c.text) << int(c.reading);
}

TEST(MeterTexts, EachMeterAtItsEdges) {
    // The texts fit 13 counts to an S unit with the fraction dropped: 25 / 13 gives 1 and 119 / 13
    // gives 9. From 120 on they fit half a dB for each count, so 255 gives 135 / 2, shown as 67.
    expect_texts(format_s_meter, {{0, "S0"}, {12, "S0"}, {13, "S1"}, {25, "S1"}, {26, "S2"}, {119, "S9"},
                                  {120, "S9 +0dB"}, {121, "S9 +0dB"}, {122, "S9 +1dB"}, {255, "S9 +67dB"}});
    // Fits 1 + reading / 60 to one decimal: 30 gives 1.5, and 119 gives 2.98, shown as 3.0. Past
    // 120 the text only says that the value is higher.
    expect_texts(format_swr, {{0, "1.0"}, {1, "1.0"}, {30, "1.5"}, {60, "2.0"}, {119, "3.0"}, {120, "3.0"},
                              {121, ">3.0"}, {255, ">3.0"}});
    // A percentage of 120, rounded and capped at 100. Reading 3 is the half-way case: 2.5 has to
    // come out as 3%, where rounding halves to even would give 2%.
    expect_texts(format_alc, {{0, "0%"}, {1, "1%"}, {3, "3%"}, {60, "50%"}, {119, "99%"}, {120, "100%"},
                              {121, "100%"}, {255, "100%"}});
    // The text steps from 24dB to 25dB between 201 and 202 and goes no higher, even at 255.
    expect_texts(format_compression,
                 {{0, "0dB"}, {4, "0dB"}, {100, "12dB"}, {201, "24dB"}, {202, "25dB"}, {210, "25dB"}, {255, "25dB"}});
    // Rounded to the nearest watt on a scale of 213: reading 2 is 0.94 and shows 1W, while 212 is
    // 99.5 and already shows 100W.
    expect_texts(format_power, {{0, "0W"}, {1, "0W"}, {2, "1W"}, {107, "50W"}, {211, "99W"}, {212, "100W"},
                                {213, "100W"}, {255, "100W"}});
}

TEST(MeterTexts, SMeterColourRunsGreenYellowRed) {
    // The ramp bends at half of 241, so 120 and 121 lie on either side of the yellow point. At 120
    // the red channel is 255 * 120 / 120.5 = 253.9, and the expected 253 shows that the fraction
    // is dropped. Beyond 241 the colour stays red.
    const struct {
        std::uint8_t reading;
        Rgb colour;
    } cases[] = {{0, {0, 230, 118}},   {120, {253, 215, 0}}, {121, {255, 214, 0}},
                 {241, {255, 0, 40}}, {255, {255, 0, 40}}};
    for (const auto& c : cases) {
        const Rgb got = s_meter_colour(c.reading);
        EXPECT_EQ(got, c.colour) << int(c.reading) << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
    // The same reading goes through two table entries: the S-meter's value follows the ramp, the
    // SWR's does not.
    EXPECT_EQ(meter_value_colour(meter_entry(Meter::SMeter), 241), (Rgb{255, 0, 40}));
    EXPECT_EQ(meter_value_colour(meter_entry(Meter::Swr), 241), (Rgb{245, 0, 87})) << "a fixed colour";
}

TEST(MeterBar, LitSegmentsAndTheirColours) {
    // The share of 60 segments is rounded, not cut: 120 of 241 is 29.9 and lights 30, and a power
    // of 2 is 0.56 and lights one, while 1 is 0.28 and lights none. Readings past full scale stop
    // at 60.
    const struct {
        Meter meter;
        std::uint8_t reading;
        std::size_t lit;
    } cases[] = {{Meter::SMeter, 0, 0},   {Meter::SMeter, 120, 30}, {Meter::SMeter, 241, 60},
                 {Meter::SMeter, 255, 60}, {Meter::Swr, 120, 60},   {Meter::Swr, 255, 60},
                 {Meter::Power, 1, 0},     {Meter::Power, 2, 1},    {Meter::Compression, 105, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(lit_segments(c.reading, meter_entry(c.meter).full_scale), c.lit) << int(c.reading);
    // These are the 30 segments that a reading of 120 lights on the S-meter.
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(segment_colour(i, true), (Rgb{0, 230, 118})) << "S9 is all green";
    // Each pair of rows holds the first and last index of a colour band: 0 to 35 green, 36 to 49
    // yellow, 50 to 59 red. An unlit segment shows a dark shade of its own band. The colour
    // depends on the index and not on the meter, so the bands are the same for all five.
    const struct {
        std::size_t index;
        Rgb lit, unlit;
    } bands[] = {{0, {0, 230, 118}, {10, 45, 25}},   {35, {0, 230, 118}, {10, 45, 25}},
                 {36, {255, 215, 0}, {55, 45, 10}},  {49, {255, 215, 0}, {55, 45, 10}},
                 {50, {255, 40, 40}, {55, 15, 15}},  {59, {255, 40, 40}, {55, 15, 15}}};
    for (const auto& b : bands) {
        EXPECT_EQ(segment_colour(b.index, true), b.lit) << b.index;
        EXPECT_EQ(segment_colour(b.index, false), b.unlit) << b.index;
    }
}

TEST(MeterBar, SixtySegmentsFillTheBarWithTheirMargins) {
    // 241 wide: each segment 3 points, pitch 4.
    const SegmentRect first = segment_rect(10, 100, 241, kMeterBarHeight, 0);
    const SegmentRect second = segment_rect(10, 100, 241, kMeterBarHeight, 1);
    // Segment 59 starts at 10 + 1 + 59 * 4 = 247 and ends 3 points later at 250, one point short
    // of the bar's right edge at 251.
    const SegmentRect last = segment_rect(10, 100, 241, kMeterBarHeight, kMeterSegments - 1);
    EXPECT_FLOAT_EQ(first.x0, 11);
    EXPECT_FLOAT_EQ(first.x1, 14);
    EXPECT_FLOAT_EQ(second.x0, 15);
    EXPECT_FLOAT_EQ(last.x1, 10 + 241 - 1) << "one point of margin on the right";
    // The vertical margin is 2 points at the top, where the horizontal one is 1.
    EXPECT_FLOAT_EQ(first.y0, 102);
    EXPECT_FLOAT_EQ(first.y1, 112);
}

TEST(MeterBar, TheFiveMetersAndWhichAreShown) {
    const struct {
        Meter meter;
        const char* label;
        bool translated;
        float full_scale;
        // A pointer to a member: it names the field of MeterReadings that the meter shows, so the
        // test can check that no two entries have been swapped.
        std::uint8_t MeterReadings::*reading;
    } rows[] = {{Meter::SMeter, "lbl_audio_in", true, 241, &MeterReadings::s_meter},
                {Meter::Power, "lbl_audio_out", true, 213, &MeterReadings::power},
                {Meter::Swr, "SWR", false, 120, &MeterReadings::swr},
                {Meter::Alc, "ALC", false, 120, &MeterReadings::alc},
                {Meter::Compression, "Compression", false, 210, &MeterReadings::compression}};
    for (const auto& r : rows) {
        const MeterEntry& s = meter_entry(r.meter);
        EXPECT_STREQ(s.label, r.label);
        // A translated label is a key into the language table; the others are shown as they stand.
        EXPECT_EQ(s.translated, r.translated) << r.label;
        EXPECT_EQ(s.full_scale, r.full_scale) << r.label;
        EXPECT_EQ(s.reading, r.reading) << r.label;
    }
    // Called through the table entry, to show that the power meter is tied to the right formatter
    // and not just that the formatter works.
    EXPECT_EQ(meter_entry(Meter::Power).text(107), "50W");
    // The argument says whether the radio is transmitting. The S-meter belongs to reception alone,
    // the other four to transmission. Copying into a vector lets the order be compared too.
    const auto rx = meters_shown(false);
    EXPECT_EQ(std::vector<Meter>(rx.begin(), rx.end()), std::vector<Meter>{Meter::SMeter});
    const auto tx = meters_shown(true);
    EXPECT_EQ(std::vector<Meter>(tx.begin(), tx.end()),
              (std::vector<Meter>{Meter::Power, Meter::Swr, Meter::Alc, Meter::Compression}));
}

// Feeds single radio events to an App without a window. The clock is a fake one, so the age of a
// user action is exact.
class MeterIntake : public ::testing::Test {
protected:
    // The event, then the end of the loop's pass.
    void apply(RadioEvent ev) {
        // The outcome is required by the call but isn't looked at; the tests judge by the App and
        // by the repaints that ctx recorded.
        DrainOutcome out;
        apply_radio_event(app, ev, clock.now(), out);
        views.repaint_changed(app, ctx);
    }
    ViewMemo views;
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx{clock};
    App app;
};

TEST_F(MeterIntake, UnknownIdChangesNothingAndReadingsAreNeverHeldBack) {
    app.show_mid_window = true;
    // With just the Mid window shown, a repaint request can be traced to the meters' window alone.
    app.show_vfo_window = app.show_right_window = false;
    app.radio_answered = true;
    // This first pass takes in the window flags set above. Its repaints are then cleared, so that
    // those seen later come from the meter events.
    views.repaint_changed(app, ctx);
    ctx.clear_records();
    apply(testsupport::meter_event(0x01, 50));
    EXPECT_EQ(app.meters.s_meter, 0);
    EXPECT_TRUE(ctx.repaints().empty()) << "0x01 repaints nothing";
    // A user action 100 ms ago holds back switch reports, not meters.
    app.last_user_action = clock.now() - 100ms;
    apply(testsupport::meter_event(0x02, 50));
    EXPECT_EQ(app.meters.s_meter, 50);
    // An ASSERT, since the next line reads the first element and must not do so on an empty list.
    ASSERT_EQ(ctx.repaints().size(), 1u);
    EXPECT_EQ(ctx.repaints()[0].id, floating_window_id(FloatingWindow::Mid));
}

TEST(ReceptionRows, ButtonWidthsAndTheirFloor) {
    // The widths fit (inner - 72) / 3 for a row of three and (inner - 10) / 2 for a pair: 300
    // gives 76 and 145. Neither goes below 10, a floor that the row reaches at 102 and the pair at
    // 30; an inner width of 0 must not give a negative button.
    const struct {
        float inner, row, pair;
    } cases[] = {{300, 76, 145}, {102, 10, 46}, {90, 10, 40}, {30, 10, 10}, {20, 10, 10}, {0, 10, 10}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(reception_row_button_width(c.inner), c.row) << c.inner;
        EXPECT_FLOAT_EQ(reception_pair_button_width(c.inner), c.pair) << c.inner;
    }
}

const ReceptionButton& button(const char* text) {
    for (const ReceptionButton& b : reception_buttons())
        if (std::string(b.text) == text) return b;
    // ASSERT can't be used in a function that returns a value. The failure is recorded instead,
    // and the first button goes back so that the reference stays valid.
    ADD_FAILURE() << text;
    return reception_buttons().front();
}

TEST(ReceptionRows, RowsInTableOrder) {
    const struct {
        ReceptionRow row;
        std::vector<std::string> texts;
        const char* label;
    } rows[] = {{ReceptionRow::Filter, {"FIL1", "FIL2", "FIL3"}, "lbl_filter"},
                {ReceptionRow::Preamp, {"OFF", "AMP1", "AMP2"}, "lbl_pamp"},
                {ReceptionRow::Agc, {"FAST", "MID", "SLOW"}, "lbl_agc"},
                {ReceptionRow::NbNr, {"btn_nb", "btn_nr"}, nullptr},
                {ReceptionRow::AttTuner, {"btn_att", "btn_tuner"}, nullptr}};
    std::size_t total = 0;
    for (const auto& r : rows) {
        std::vector<std::string> got;
        for (const ReceptionButton& b : reception_row(r.row)) got.push_back(b.text);
        EXPECT_EQ(got, r.texts);
        // Compares first whether there is a label at all; the pair rows have none, and the text is
        // only compared where one is expected.
        EXPECT_EQ(reception_row_label(r.row) == nullptr, r.label == nullptr);
        if (r.label) {
            EXPECT_STREQ(reception_row_label(r.row), r.label);
        }
        total += got.size();
    }
    // The five rows together account for the whole table, so a button added to it without a place
    // in a row checked here shows up.
    EXPECT_EQ(total, reception_buttons().size());
}

TEST(ReceptionRows, EachClickSetsItsFieldsAndSendsOnlyWhenAnswered) {
    // A fixed moment away from the clock's zero, read back from last_user_action after each click.
    const auto now = platform::SteadyTime{} + 5s;
    // before prepares the App, after checks the fields that the click set, and sent lists the
    // commands expected when the radio is there. The filter travels in the mode command, so a
    // filter button sends the current mode and data switch again. It also sets the filter of the
    // active VFO and leaves the other one at 1.
    const struct {
        const char* text;
        std::function<void(App&)> before;
        std::function<bool(const App&)> after;
        std::vector<RadioCommand> sent;
    } cases[] = {
        {"FIL2", [](App& a) { a.active_vfo = 1; a.mode = OperatingMode::Cw; a.is_data_mode = true; },
         [](const App& a) { return a.filter == 2 && a.filter_b == 2 && a.filter_a == 1; },
         {RadioCommand::set_mode(OperatingMode::Cw, 2), RadioCommand::with_switch(Tag::SetDataMode, true)}},
        {"FIL3", [](App&) {}, [](const App& a) { return a.filter == 3 && a.filter_a == 3 && a.filter_b == 1; },
         {RadioCommand::set_mode(OperatingMode::Usb, 3), RadioCommand::with_switch(Tag::SetDataMode, false)}},
        {"FIL1", [](App&) {}, [](const App& a) { return a.filter == 1; },  // already selected: sent again
         {RadioCommand::set_mode(OperatingMode::Usb, 1), RadioCommand::with_switch(Tag::SetDataMode, false)}},
        {"AMP2", [](App&) {}, [](const App& a) { return a.preamp == 2; },
         {RadioCommand::with_value(Tag::SetPreamp, 2)}},
        {"OFF", [](App& a) { a.preamp = 1; }, [](const App& a) { return a.preamp == 0; },
         {RadioCommand::with_value(Tag::SetPreamp, 0)}},
        {"FAST", [](App&) {}, [](const App& a) { return a.agc == 1; }, {RadioCommand::with_value(Tag::SetAgc, 1)}},
        {"SLOW", [](App&) {}, [](const App& a) { return a.agc == 3; }, {RadioCommand::with_value(Tag::SetAgc, 3)}},
        {"btn_nb", [](App&) {}, [](const App& a) { return a.noise_blanker; },
         {RadioCommand::with_switch(Tag::SetNoiseBlanker, true)}},
        {"btn_nr", [](App& a) { a.noise_reduction = true; }, [](const App& a) { return !a.noise_reduction; },
         {RadioCommand::with_switch(Tag::SetNoiseReduction, false)}},
        {"btn_att", [](App&) {}, [](const App& a) { return a.attenuator; },
         {RadioCommand::with_switch(Tag::SetAttenuator, true)}},
        {"btn_tuner", [](App&) {}, [](const App& a) { return a.tuner; },
         {RadioCommand::with_switch(Tag::SetTuner, true)}},
    };
    for (const auto& c : cases) {
        // All four states of the link are tried with each button, since a link that runs without
        // an answer must be as silent as none.
        for (const bool running : {false, true})
            for (const bool answered : {false, true}) {
                // A new App and tap for each run, so that a field set or a command sent in one
                // can't carry over into the next.
                App app;
                testsupport::CommandTap tap;
                tap.attach_sender(app);
                app.link_running = running;
                app.radio_answered = answered;
                c.before(app);
                press_reception_button(app, button(c.text), now);
                // The fields change whether or not the radio can be reached; only the sending
                // depends on the link.
                EXPECT_TRUE(c.after(app)) << c.text;
                // For "btn_nr", which starts switched on, both sides of the || are false after the
                // click, so it has to show as not selected. For the other buttons the text differs
                // and true is expected.
                EXPECT_EQ(button(c.text).selected(app), app.noise_reduction || std::string(c.text) != "btn_nr")
                    << c.text << " shows as selected, but a switch turned off";
                // The time is noted even when nothing is sent. It is what holds back switch
                // reports for a while after a click.
                EXPECT_EQ(app.last_user_action, now) << c.text;
                // Either flag alone isn't enough: the commands are expected only when the link
                // runs and the radio has answered, and otherwise the list must be empty.
                const auto expected = running && answered ? c.sent : std::vector<RadioCommand>{};
                EXPECT_EQ(tap.sent(), expected) << c.text << " running " << running << " answered " << answered;
            }
    }
}

}  // namespace
}  // namespace quorvan
