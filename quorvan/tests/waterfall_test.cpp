/*
 * Tests the waterfall from signal byte to saved file. A byte is mapped to a packed colour by
 * palette, gain and offset, the history rows are painted into a pixel buffer of width times
 * height, and the history is loaded from and saved to a headerless file of bytes. The width
 * setting alone decides where that file is cut into rows, so settings are stored before each load
 * that depends on them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "database/settings_store.hpp"

#include "app_working_dir.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/scope/scope_state.hpp"

namespace quorvan {
namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb unpack(std::uint32_t c) {
    // The packed colour keeps alpha in the top byte and red in the lowest, and waterfall pixels
    // must be fully opaque.
    EXPECT_EQ(c >> 24, 0xFFu);
    return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
}
// GoogleTest finds this by argument-dependent lookup and prints readable colours on a mismatch.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

TEST(WaterfallColour, PalettesAtTheirMarks) {
    struct Case {
        std::uint8_t byte;
        Rgb colours[7];  // Rainbow .. Grayscale
    };
    // With the starting gain and offset the scale runs from 25 to 185, and bytes outside it take
    // the end colours. Byte 105 is halfway: grey 127 from 127.5, rounded down. Byte 145 is at
    // three quarters: 191 from 191.25.
    const Case cases[] = {
        {0, {{0, 0, 0}, {68, 1, 84}, {0, 0, 50}, {0, 0, 4}, {0, 0, 4}, {13, 8, 135}, {0, 0, 0}}},
        {25, {{0, 0, 0}, {68, 1, 84}, {0, 0, 50}, {0, 0, 4}, {0, 0, 4}, {13, 8, 135}, {0, 0, 0}}},
        {105, {{0, 200, 164}, {33, 145, 140}, {45, 120, 152}, {117, 31, 114}, {115, 26, 104}, {165, 31, 148}, {127, 127, 127}}},
        {145, {{212, 245, 27}, {94, 201, 98}, {101, 180, 203}, {202, 74, 80}, {201, 69, 55}, {227, 98, 94}, {191, 191, 191}}},
        {185, {{255, 0, 0}, {253, 231, 37}, {180, 240, 255}, {252, 252, 191}, {252, 254, 164}, {240, 248, 33}, {255, 255, 255}}},
        {255, {{255, 0, 0}, {253, 231, 37}, {180, 240, 255}, {252, 252, 191}, {252, 254, 164}, {240, 248, 33}, {255, 255, 255}}},
    };
    ScopeState s = make_scope_state(475, 100);
    for (const auto& c : cases) {
        for (std::uint8_t p = 0; p < 7; ++p) {
            s.palette = p;
            EXPECT_EQ(unpack(map_waterfall_colour(s, c.byte)), c.colours[p]) << "byte " << int(c.byte) << " palette " << int(p);
        }
    }
    // Every byte up to the threshold is the palette's first colour.
    for (std::uint8_t p = 0; p < 7; ++p) {
        s.palette = p;
        for (int b = 1; b < 25; ++b)
            EXPECT_EQ(unpack(map_waterfall_colour(s, static_cast<std::uint8_t>(b))), cases[0].colours[p]) << b;
    }
    s.palette = 0;
    // Byte 57 lies a fifth of the way up, (57 - 25) / 160, between the marks in the table.
    EXPECT_EQ(unpack(map_waterfall_colour(s, 57)), (Rgb{0, 0, 64}));
    s.palette = 3;
    EXPECT_EQ(unpack(map_waterfall_colour(s, 57)), (Rgb{28, 16, 68}));
    // A palette number past the last one falls back to grayscale instead of reading outside the
    // palettes.
    s.palette = 9;
    EXPECT_EQ(unpack(map_waterfall_colour(s, 105)), (Rgb{127, 127, 127}));
    s.palette = 6;
    // 32 times the gain of 5 is 160, the full width of the scale, so a weak byte already reaches
    // white.
    s.gain = 5;
    s.offset = 0;
    EXPECT_EQ(unpack(map_waterfall_colour(s, 32)), (Rgb{255, 255, 255}));
    // Converting NaN to an integer is undefined in C++, so it has to end in a defined colour, here
    // black.
    s.offset = NAN;
    EXPECT_EQ(unpack(map_waterfall_colour(s, 32)), (Rgb{0, 0, 0}));
}

TEST(WaterfallImage, RebuildColoursRowsOfTheRightWidthOnly) {
    ScopeState s = make_scope_state(4, 3);
    s.palette = 6;
    s.waterfall_history = {{185, 185, 185, 185}, {1, 2, 3}};  // second row of another width
    // Cleared by hand, so the check after the rebuild shows that the rebuild itself sets it.
    s.dirty = false;
    rebuild_waterfall_image(s);
    EXPECT_TRUE(s.dirty);
    ASSERT_EQ(s.pixels.size(), 12u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.pixels[i], pack_rgba(255, 255, 255));
    // Covers the second row, skipped for its width, and the third, which has no history.
    for (int i = 4; i < 12; ++i) EXPECT_EQ(s.pixels[i], kOpaqueBlack);
}

class WaterfallHistory : public testsupport::AppWorkingDir {};

TEST_F(WaterfallHistory, ThousandBytesOfWidthFiftyLoadAndSaveBack) {
    std::string bytes(1000, '\0');
    // The pattern repeats after 251 bytes, which is no multiple of the width 50, so the 20 rows
    // all differ and a misplaced row would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    write_file("waterfall_history.bin", bytes);
    store({{"scope_waterfall_width", "50"}, {"scope_waterfall_height", "100"}});

    App app = load_quietly();
    ASSERT_EQ(app.scope.waterfall_history.size(), 20u);
    EXPECT_EQ(app.scope.waterfall_history.front(), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 50));
    // The image has the full 50 by 100 pixels although only 20 rows were loaded.
    EXPECT_EQ(app.scope.pixels.size(), 5000u);
    EXPECT_EQ(app.scope.pixels[0], map_waterfall_colour(app.scope, 0));
    EXPECT_EQ(app.scope.pixels[20 * 50], kOpaqueBlack);  // rows past the history stay black
    EXPECT_TRUE(app.scope.dirty);

    save_settings(app);
    // Only real rows are written, without padding to the height, so the file returns byte for
    // byte.
    EXPECT_EQ(read_file("waterfall_history.bin"), bytes);
}

TEST_F(WaterfallHistory, PartialRowsAndLongFilesAreCut) {
    struct Case {
        std::size_t file_bytes;
        const char* width;
        const char* height;
        std::size_t rows;
    };
    // Rows are the file size divided by the width, rounded down, then limited to the height:
    // 142,507 bytes hold 300 rows of 475, and 100 are kept.
    const Case cases[] = {
        {1000, "475", "100", 2},  // the last 50 bytes are a partial row
        {0, "475", "100", 0},
        {10, "475", "100", 0},
        {475 * 300 + 7, "475", "100", 100},  // longer than the height
        {64, "0", "0", 1},                   // both clamped to 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_bytes);
        // Each case needs a fresh settings database. The write-ahead log goes too, as SQLite could
        // otherwise bring back earlier settings from it.
        std::filesystem::remove("memories.db");
        std::filesystem::remove("memories.db-wal");
        write_file("waterfall_history.bin", std::string(c.file_bytes, '\x50'));
        store({{"scope_waterfall_width", c.width}, {"scope_waterfall_height", c.height}});
        App app = load_quietly();
        EXPECT_EQ(app.scope.waterfall_history.size(), c.rows);
        EXPECT_EQ(app.scope.pixels.size(), app.scope.width * app.scope.height);
        for (const auto& row : app.scope.waterfall_history) EXPECT_EQ(row.size(), app.scope.width);
    }
}

TEST_F(WaterfallHistory, MissingFileGivesEmptyHistoryAndSavesAnEmptyFile) {
    App app = load_quietly();
    EXPECT_TRUE(app.scope.waterfall_history.empty());
    // With nothing stored, the default width of 475 applies.
    EXPECT_EQ(app.scope.spectrum, std::vector<std::uint8_t>(475, 0));
    save_settings(app);
    EXPECT_TRUE(std::filesystem::exists("waterfall_history.bin"));
    EXPECT_EQ(read_file("waterfall_history.bin"), "");
}

TEST_F(WaterfallHistory, UnwritableFolderKeepsTheOldFile) {
    ScopeState s = make_scope_state(2, 2);
    s.waterfall_history = {{1, 2}};
    std::filesystem::create_directory("sub");
    write_file("sub/h.bin", "old");
    // The folder loses write permission but the file keeps its own, so overwriting in place would
    // still work. A false result therefore means that saving needs a new entry in the folder.
    std::filesystem::permissions("sub", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool wrote = write_waterfall_history(s, "sub/h.bin");
    // Restored before the checks, so the folder can be written and removed again whatever they
    // find.
    std::filesystem::permissions("sub", std::filesystem::perms::owner_all);
    if (::geteuid() != 0) {  // root writes anyway
        EXPECT_FALSE(wrote);
        EXPECT_EQ(read_file("sub/h.bin"), "old");
    }
    EXPECT_TRUE(write_waterfall_history(s, "sub/h.bin"));
    // The explicit length makes the expected content exactly two bytes: one row, although the
    // state is two rows high.
    EXPECT_EQ(read_file("sub/h.bin"), std::string("\x01\x02", 2));
}

}  // namespace
}  // namespace quorvan
