/*
 * Checks how the memories database is created, migrated, filled with defaults and read back. Each
 * test begins by leaving a certain state on disk, often with SQL run through the sqlite3 tool,
 * then calls init_database or load_memories. The result is judged from two sides: the list that
 * the call returns and what the tool reads from memories.db. Because the tool works on the file
 * itself, only what was really written there counts. The tests share no rows and need no order
 * among themselves, but within a test the SQL must follow init_database wherever it relies on the
 * tables that call creates.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/memories.hpp"
#include "sqlite3_tool.hpp"
#include "working_dir.hpp"

namespace quorvan {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stand in
// the namespace of MemoryEntry and not in the unnamed one below. The filter and preamp are cast to
// int because a std::uint8_t would be printed as a character.
void PrintTo(const MemoryEntry& m, std::ostream* os) {
    *os << "{" << m.id << ", " << m.category << ", " << m.name << ", " << m.frequency << ", "
        << static_cast<int>(m.mode) << ", " << m.is_data << ", " << int(m.filter) << ", " << int(m.preamp) << "}";
}

namespace {

using testsupport::WorkingDirTest;
using testsupport::run_sqlite3;
using testsupport::sqlite3_script;

class DatabaseTest : public WorkingDirTest {};

// Keeps the order of the list and does not sort, so comparing the result with a rising sequence
// also checks the order within the category.
std::vector<std::uint64_t> frequencies_of(const MemoryList& list, const std::string& category) {
    std::vector<std::uint64_t> out;
    for (const auto& m : list)
        if (m.category == category) out.push_back(m.frequency);
    return out;
}

TEST_F(DatabaseTest, FreshDirectoryGetsSchemaIndexAndTheDefaultMemories) {
    // Proves that the file found after the call was made by init_database and not left over.
    ASSERT_FALSE(std::filesystem::exists("memories.db"));
    const MemoryList list = init_database();
    ASSERT_TRUE(std::filesystem::exists("memories.db"));

    // SQLite adds sqlite_sequence itself when the first AUTOINCREMENT table is created, which is
    // why it is listed between memories and eibi.
    EXPECT_EQ(run_sqlite3({".schema"}).out,
              "CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, "
              "name TEXT NOT NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL, is_data INTEGER DEFAULT 0, "
              "filter INTEGER DEFAULT 1, preamp INTEGER DEFAULT 0);\n"
              "CREATE TABLE sqlite_sequence(name,seq);\n"
              "CREATE TABLE eibi (id INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER NOT NULL, "
              "station TEXT NOT NULL, time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT NULL);\n"
              "CREATE INDEX idx_eibi_freq ON eibi(frequency);\n"
              "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n");
    // WAL mode is recorded in the database file, so the tool sees it over its own connection.
    EXPECT_EQ(run_sqlite3({"PRAGMA journal_mode;"}).out, "wal\n");

    // Sorted by id, this shows the order in which the defaults were inserted, unlike the returned
    // list. The typeof column shows that frequencies are stored as integers and not as text.
    EXPECT_EQ(run_sqlite3({"SELECT id, category, name, frequency, mode, typeof(frequency), is_data, filter, "
                           "preamp FROM memories ORDER BY id;"})
                  .out,
              "1|🔴 URGENCE & SÉCURITÉ HF|Détresse Marine (Fréq d'appel mondiale)|2182000|USB|integer|0|1|1\n"
              "2|🔴 URGENCE & SÉCURITÉ HF|ASN / GMDSS d'urgence mondiale|8414500|USB|integer|0|1|1\n"
              "3|🔴 URGENCE & SÉCURITÉ HF|Secours Inter-Marine National|4125000|USB|integer|0|1|1\n"
              "4|⏰ SIGNAUX HORAIRES|WWV Colorado USA (Standard)|10000000|AM|integer|0|1|0\n"
              "5|⏰ SIGNAUX HORAIRES|WWV Colorado USA (Alternatif)|5000000|AM|integer|0|1|0\n"
              "6|⏰ SIGNAUX HORAIRES|WWV Colorado USA (DX)|15000000|AM|integer|0|1|0\n"
              "7|⏰ SIGNAUX HORAIRES|CHU Canada (Heure Française HF)|7850000|AM|integer|0|1|0\n"
              "8|⏰ SIGNAUX HORAIRES|CHU Canada (Standard)|3330000|AM|integer|0|1|0\n"
              "9|⏰ SIGNAUX HORAIRES|RWM Moscou Russie|4996000|AM|integer|0|1|0\n"
              "10|⏰ SIGNAUX HORAIRES|RWM Moscou Russie (DX)|14996000|AM|integer|0|1|0\n"
              "11|✈️ AVIATION & VOLMET|Shannon Volmet Irlande (Météo Atlantique)|5505000|USB|integer|0|1|0\n"
              "12|✈️ AVIATION & VOLMET|Shannon Volmet (DX)|8957000|USB|integer|0|1|0\n"
              "13|✈️ AVIATION & VOLMET|RAF Militaire Volmet Royaume-Uni|5450000|USB|integer|0|1|0\n"
              "14|✈️ AVIATION & VOLMET|Gander Volmet Canada|6604000|USB|integer|0|1|0\n"
              "15|✈️ AVIATION & VOLMET|Aviation Civile Vol transatlantique|3476000|USB|integer|0|1|0\n"
              "16|📻 RADIODIFFUSION (SWL)|Channel 292 Allemagne (Musique/DX)|6070000|AM|integer|0|1|0\n"
              "17|📻 RADIODIFFUSION (SWL)|Radio Caroline UK (Bateau Pirate)|3985000|AM|integer|0|1|0\n"
              "18|📻 RADIODIFFUSION (SWL)|Radio Taiwan International (FR)|11995000|AM|integer|0|1|0\n"
              "19|📻 RADIODIFFUSION (SWL)|Radio Chine Internationale (Europe)|13645000|AM|integer|0|1|0\n"
              "20|📻 RADIODIFFUSION (SWL)|RFI Afrique (Ondes courtes)|15300000|AM|integer|0|1|0\n"
              "21|📻 RADIODIFFUSION (SWL)|Radio Slovaquie Internationale|6005000|AM|integer|0|1|0\n"
              "22|📻 RADIODIFFUSION (SWL)|The Mighty KBC (Musique rétro/Ondes courtes)|5960000|AM|integer|0|1|0\n"
              "23|📻 RADIODIFFUSION (SWL)|Voice of America (Grandes ondes/SW)|9900000|AM|integer|0|1|0\n");
    // The aeroplane keeps its variation selector.
    EXPECT_EQ(run_sqlite3({"SELECT DISTINCT hex(category) FROM memories WHERE id = 11;"}).out,
              "E29C88EFB88F204156494154494F4E202620564F4C4D4554\n");

    // Returned by category (byte order of the UTF-8 text), then frequency.
    ASSERT_EQ(list.size(), 23u);
    // The order follows the first bytes of the symbols: E2 8F for the clock, E2 9C for the
    // aeroplane, F0 9F 93 for the radio and F0 9F 94 for the red circle. Sorting by the words
    // after them would put AVIATION first.
    const std::vector<std::string> categories{"⏰ SIGNAUX HORAIRES", "✈️ AVIATION & VOLMET",
                                              "📻 RADIODIFFUSION (SWL)", "🔴 URGENCE & SÉCURITÉ HF"};
    EXPECT_EQ(list.front().category, categories[0]);
    EXPECT_EQ(list.back().category, categories[3]);
    EXPECT_EQ(frequencies_of(list, categories[0]),
              (std::vector<std::uint64_t>{3330000, 4996000, 5000000, 7850000, 10000000, 14996000, 15000000}));
    EXPECT_EQ(frequencies_of(list, categories[1]),
              (std::vector<std::uint64_t>{3476000, 5450000, 5505000, 6604000, 8957000}));
    EXPECT_EQ(frequencies_of(list, categories[2]),
              (std::vector<std::uint64_t>{3985000, 5960000, 6005000, 6070000, 9900000, 11995000, 13645000,
                                          15300000}));
    EXPECT_EQ(frequencies_of(list, categories[3]), (std::vector<std::uint64_t>{2182000, 4125000, 8414500}));
    const MemoryEntry distress{1, categories[3], "Détresse Marine (Fréq d'appel mondiale)", 2182000,
                               OperatingMode::Usb, false, 1, 1};
    // The three categories before it hold 7 + 5 + 8 = 20 entries, so index 20 is the first of the
    // last category. It has id 1 although it comes late in the list.
    EXPECT_EQ(list[20], distress);
}

TEST_F(DatabaseTest, SecondInitChangesNothing) {
    const MemoryList first = init_database();
    // Taken between the two calls, so the comparison covers schema, rows and id counters: a second
    // start must not add the defaults twice or repeat a migration.
    const std::string dump = run_sqlite3({".dump"}).out;
    EXPECT_EQ(init_database(), first);
    EXPECT_EQ(run_sqlite3({".dump"}).out, dump);
}

TEST_F(DatabaseTest, OldSchemaGainsTheMigratedColumnsAndKeepsItsRows) {
    // The table as it was before is_data, filter and preamp existed. The rows go in with the
    // higher frequency first, so the returned order cannot be mistaken for the order of insertion.
    sqlite3_script(
        "CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, "
        "name TEXT NOT NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);"
        "INSERT INTO memories (category, name, frequency, mode) VALUES ('A', 'one', 7074000, 'USB'),"
        " ('A', 'two', 3573000, 'LSB');");
    const MemoryList list = init_database();
    // The new columns must come after the old ones, in this order. Rows that were there already
    // read as is_data 0, filter 1 and preamp 0.
    EXPECT_EQ(run_sqlite3({"SELECT group_concat(name, ',') FROM pragma_table_info('memories');"}).out,
              "id,category,name,frequency,mode,is_data,filter,preamp\n");
    // Not empty, so no defaults.
    const MemoryList expected{{2, "A", "two", 3573000, OperatingMode::Lsb, false, 1, 0},
                              {1, "A", "one", 7074000, OperatingMode::Usb, false, 1, 0}};
    EXPECT_EQ(list, expected);
}

TEST_F(DatabaseTest, EmptiedTableIsSeededAgainWithFreshIds) {
    init_database();
    sqlite3_script("DELETE FROM memories;");
    const MemoryList list = init_database();
    ASSERT_EQ(list.size(), 23u);
    // AUTOINCREMENT does not hand out an id again, even after its row is deleted. The first
    // seeding used 1 to 23, so the second runs from 23 + 1 = 24 to 23 + 23 = 46.
    EXPECT_EQ(run_sqlite3({"SELECT min(id), max(id), count(*) FROM memories;"}).out, "24|46|23\n");
}

TEST_F(DatabaseTest, RowsAreReadByTheirOwnRules) {
    // Called for the table alone; its defaults are deleted at once so that only the cases below
    // are in it.
    init_database();
    sqlite3_script("DELETE FROM memories;");
    struct Case {
        const char* values;  // id, category, name, frequency, mode, is_data, filter, preamp
        bool kept;
        OperatingMode mode;
        bool is_data;
        std::uint8_t filter, preamp;
    };
    // A bad mode, flag or small number falls back to a default and keeps the row: 'usb' in lower
    // case reads as AM, and a filter of NULL or 256 as 1. The flag 4294967297 is 2^32 + 1, which
    // would pass for 1 if cut to 32 bits, yet must read false. A row is dropped when its frequency
    // is negative or text, when its mode or category is a blob, or when its id exceeds the 32-bit
    // limit of 2147483647.
    const Case cases[] = {
        {"1, 'c', 'n', 1000, 'usb', 0, 1, 0", true, OperatingMode::Am, false, 1, 0},
        {"2, 'c', 'n', 1001, 'CW', 1, NULL, 2", true, OperatingMode::Cw, true, 1, 2},
        {"3, 'c', 'n', 1002, 'FM', 2, 7, 9", true, OperatingMode::Fm, false, 7, 9},
        {"4, 'c', 'n', 1003, 'LSB', x'01', 256, -1", true, OperatingMode::Lsb, false, 1, 0},
        {"5, 'c', 'n', 1004, '', 4294967297, 0, 255", true, OperatingMode::Am, false, 0, 255},
        {"6, 'c', 'n', -5, 'USB', 0, 1, 0", false, {}, false, 0, 0},
        {"7, 'c', 'n', 'x', 'USB', 0, 1, 0", false, {}, false, 0, 0},
        {"8, 'c', 'n', 1005, x'5553', 0, 1, 0", false, {}, false, 0, 0},
        {"9, x'63', 'n', 1006, 'USB', 0, 1, 0", false, {}, false, 0, 0},
        {"3000000000, 'c', 'n', 1007, 'USB', 0, 1, 0", false, {}, false, 0, 0},
    };
    for (const auto& c : cases)
        sqlite3_script(std::string("INSERT INTO memories (id, category, name, frequency, mode, is_data, filter, "
                                   "preamp) VALUES (") +
                       c.values + ");");
    MemoryList expected;
    for (const auto& c : cases)
        if (c.kept) {
            // Works because the kept cases come first, with ids from 1 and frequencies from 1000:
            // the third gives id 3 and 1000 + 3 - 1 = 1002. A kept case added after a dropped one
            // would get the wrong id here.
            const auto id = static_cast<std::int32_t>(expected.size() + 1);
            expected.push_back({id, "c", "n", 1000u + static_cast<std::uint64_t>(id) - 1, c.mode, c.is_data,
                                c.filter, c.preamp});
        }
    EXPECT_EQ(load_memories(), expected);
}

TEST_F(DatabaseTest, UnopenableFileGivesEmptyLists) {
    // SQLite cannot open a directory as a database, which forces the failure without depending on
    // file permissions. The last check shows that the directory is not removed or replaced.
    std::filesystem::create_directory("memories.db");
    EXPECT_TRUE(init_database().empty());
    EXPECT_TRUE(load_memories().empty());
    EXPECT_TRUE(std::filesystem::is_directory("memories.db"));
}

TEST_F(DatabaseTest, ColumnExistsComparesNamesExactly) {
    init_database();
    auto db = open_database();
    ASSERT_TRUE(db.ok());
    EXPECT_TRUE(column_exists(*db, "preamp"));
    // SQLite itself ignores case in column names, but this check does not. "pre" shows that a mere
    // beginning of a name is no match.
    EXPECT_FALSE(column_exists(*db, "PREAMP"));
    EXPECT_FALSE(column_exists(*db, "pre"));
}

// A count that cannot be read must not add the defaults again: here the
// memories "table" is a view whose reading fails while inserts still land.
TEST_F(DatabaseTest, UnreadableCountSeedsNothing) {
    // SQLite's abs fails with an integer overflow on the smallest 64-bit value, so reading the
    // view gives an error. That value is written as a subtraction because its digits alone do not
    // fit a positive integer literal. The trigger sends inserts to the backing table, so wrongly
    // added defaults would be kept and could be counted.
    sqlite3_script(
        "CREATE TABLE backing (category, name, frequency, mode, is_data, filter, preamp);"
        "CREATE VIEW memories AS SELECT rowid AS id, category, name, frequency, mode, is_data, filter, preamp "
        "FROM backing WHERE abs(-9223372036854775807 - 1) > 0;"
        "CREATE TRIGGER backing_insert INSTEAD OF INSERT ON memories BEGIN INSERT INTO backing VALUES "
        "(NEW.category, NEW.name, NEW.frequency, NEW.mode, NEW.is_data, NEW.filter, NEW.preamp); END;");
    EXPECT_TRUE(init_database().empty());
    EXPECT_TRUE(init_database().empty());
    // Counts in the backing table, since the view cannot be read. Two starts must leave it at
    // zero.
    EXPECT_EQ(run_sqlite3({"SELECT count(*) FROM backing;"}).out, "0\n");
}

}  // namespace
}  // namespace quorvan
