/*
 * Checks the look-ups in the EiBi table against rows placed on the edges of the search windows and
 * one hertz outside them, so that a bound moved by one changes a result. The fixture fills the
 * table anew for each of its tests. They cover the search by typed text, the list near a
 * frequency, both lists in one call, and a table that is empty or dropped. The last test needs no
 * database and checks how kHz become whole Hz.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "database/eibi_search.hpp"
#include "database/memories.hpp"
#include "sqlite3_tool.hpp"
#include "working_dir.hpp"

namespace quorvan {
namespace {

using testsupport::sqlite3_script;
using Freqs = std::vector<std::uint64_t>;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

Freqs range(std::uint64_t first, std::uint64_t count) {
    Freqs out;
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(first + i);
    return out;
}

// Keeps the order of the list, so the comparisons check the sorting too.
Freqs frequencies(const EibiList& list) {
    Freqs out;
    for (const auto& s : list) out.push_back(s.frequency);
    return out;
}

class EibiSearchTest : public testsupport::WorkingDirTest {
protected:
    void SetUp() override {
        WorkingDirTest::SetUp();
        init_database();
        std::string sql = "INSERT INTO eibi (frequency, station, time, language, target) VALUES ";
        auto row = [&](std::uint64_t f, const std::string& station) {
            sql += "(" + std::to_string(f) + ", '" + station + "', '0000-2400', 'F', 'Eu'),";
        };
        // Not in rising order, so a sorted result cannot come from reading the rows as they were
        // inserted.
        for (std::uint64_t f : {6999999, 7000000, 7100000, 7200000, 7200001, 0, 10000, 10001, 150000, 150001,
                                9639999, 9640000, 9650000, 9660000, 9660001, 118198, 118199, 138199, 138200})
            row(f, "S");
        for (std::uint64_t f = 15000000; f < 15000060; ++f) row(f, "Many");
        row(20000000, "Radio Romania International");
        row(20000001, "RADIO X");
        row(20000002, "Radio Dos");
        row(20000003, "Station 9650 FM");
        row(20000004, "École");
        // The station of this row is a blob, not text. It lies in the window around 7100000 Hz,
        // yet the expected lists leave it out.
        sql += "(7150000, x'41', '0000-2400', 'F', 'Eu');";
        sqlite3_script(sql);
    }
};

TEST_F(EibiSearchTest, SearchFormsLimitsAndOrder) {
    struct Case {
        std::string query;
        std::uint64_t current;
        Freqs expected;
    };
    // Blank text searches 100 kHz each side of the current frequency, a number 10 kHz each side of
    // itself: 128.2 gives 128199 Hz, so 118199 to 138199. The lower edge stops at 0. A leading
    // space makes 9650 a name to look for. Names match as in SQL LIKE, where _ stands for one
    // character and SQLite ignores case for ASCII letters only, so école does not find École.
    const Case cases[] = {
        {"", 7100000, {7000000, 7100000, 7200000}},
        {"  \t", 7100000, {7000000, 7100000, 7200000}},
        {"", 50000, {0, 10000, 10001, 118198, 118199, 138199, 138200, 150000}},
        {"9650", 0, {9640000, 9650000, 9660000}},
        {"+9650.0", 0, {9640000, 9650000, 9660000}},
        {"128.2", 0, {118199, 138199}},
        {"-5", 7100000, {0, 10000}},
        {" 9650", 0, {20000003}},
        {"radio", 0, {20000000, 20000001, 20000002}},
        {"R_dio D", 0, {20000002}},
        {"école", 0, {}},
        {"École", 0, {20000004}},
        {"15000", 0, range(15000000, 50)},
        {"inf", 0, {}},
        {"1e30", 0, {}},
        {"", kU64Max, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frequencies(search_eibi(c.query, c.current)), c.expected) << "query '" << c.query << "'";
    // A typed % matches every name: the 50 lowest frequencies.
    const Freqs all = frequencies(search_eibi("%", 0));
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(all.front(), 0u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    const EibiList one = search_eibi("Romania", 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (EibiStation{20000000, "Radio Romania International", "0000-2400", "F", "Eu"}));
}

TEST_F(EibiSearchTest, NearFrequencyHasNoLimit) {
    EXPECT_EQ(frequencies(eibi_near_frequency(15000000)), range(15000000, 60));
    EXPECT_EQ(frequencies(eibi_near_frequency(7100000)), Freqs{7100000});
    // The window stops at 0 instead of wrapping below it, and 10000 Hz is already outside.
    EXPECT_EQ(frequencies(eibi_near_frequency(1000)), Freqs{0});
    EXPECT_TRUE(eibi_near_frequency(kU64Max - 1000).empty());
}

TEST_F(EibiSearchTest, BothListsAtOnceAreTheTwoLookUps) {
    for (const auto& [query, hz] : {std::pair<std::string, std::uint64_t>{"", 15000000}, {"9650", 7100000},
                                    {"radio", 1000}, {"", kU64Max - 1000}}) {
        const EibiLists both = eibi_lists(query, hz);
        EXPECT_EQ(both.search, search_eibi(query, hz)) << query << " " << hz;
        EXPECT_EQ(both.nearby, eibi_near_frequency(hz)) << query << " " << hz;
    }
}

TEST_F(EibiSearchTest, EmptyTableOrNoFileGivesNothing) {
    sqlite3_script("DELETE FROM eibi;");
    EXPECT_TRUE(search_eibi("", 7100000).empty());
    EXPECT_TRUE(eibi_near_frequency(7100000).empty());
    // With the table gone the query itself fails, and the caller still gets empty lists.
    sqlite3_script("DROP TABLE eibi;");
    EXPECT_TRUE(search_eibi("radio", 0).empty());
    EXPECT_TRUE(eibi_near_frequency(7100000).empty());
    const EibiLists none = eibi_lists("", 7100000);
    EXPECT_TRUE(none.search.empty() && none.nearby.empty());
}

TEST(EibiNumberText, KhzToHzTruncatesAndSaturates) {
    struct Case {
        double khz;
        std::uint64_t hz;
    };
    // 0.0009 kHz is 0.9 Hz and is cut to 0. Negative numbers and NaN give 0 as well, and a value
    // too large for 64 bits gives the largest one.
    const Case cases[] = {
        {128.2, 128199}, {9650.0, 9650000}, {-5.0, 0}, {-0.0001, 0}, {std::nan(""), 0}, {1e30, kU64Max},
        {std::numeric_limits<double>::infinity(), kU64Max}, {0.0009, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(khz_to_hz(c.khz), c.hz) << c.khz;
}

}  // namespace
}  // namespace quorvan
