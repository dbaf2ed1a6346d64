/*
 * Saves settings rows to a real SQLite file and loads them back as a map, checking that a list is
 * stored whole or not at all. Each test starts from a database freshly initialised by the fixture,
 * writes through write_settings_rows, where nullopt means success and a text is the error, and
 * reads through load_settings. The sqlite3 helpers reach the same file from outside, to plant odd
 * rows or count them. The last two tests add a second connection, one holding the write lock and
 * one holding the journal open.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/memories.hpp"
#include "database/settings_store.hpp"
#include "sqlite3_tool.hpp"
#include "working_dir.hpp"

namespace quorvan {
namespace {

using testsupport::run_sqlite3;
using testsupport::sqlite3_script;
using Rows = std::vector<std::pair<std::string, std::string>>;

class SettingsStoreTest : public testsupport::WorkingDirTest {
protected:
    void SetUp() override {
        // The base set-up goes first, since the database is opened by a relative name and has to
        // land in the test's own directory.
        WorkingDirTest::SetUp();
        init_database();
    }
};

TEST_F(SettingsStoreTest, RowsRoundTrip) {
    // vfo_step appears twice and the later value, 10, wins. The quotes, semicolon and newline
    // would break a statement built by pasting text, and the empty value must come back as an
    // empty string, not vanish.
    ASSERT_EQ(write_settings_rows({{"vfo_step", "100"}, {"empty", ""}, {"name", "Élise;\"x\"\n"}, {"vfo_step", "10"}}),
              std::nullopt);
    ASSERT_EQ(write_settings_rows({{"name", "Paul"}, {"other", "1"}}), std::nullopt);
    const SettingsMap expected{{"vfo_step", "10"}, {"empty", ""}, {"name", "Paul"}, {"other", "1"}};
    // Counted in the table itself, since a map would hide a duplicate: vfo_step, empty, name and
    // other make 4.
    EXPECT_EQ(load_settings(), expected);
    // Replaced in place: one row per key.
    EXPECT_EQ(run_sqlite3({"SELECT count(*) FROM settings;"}).out, "4\n");
    // An empty list is a success that changes nothing; it doesn't clear the table.
    EXPECT_EQ(write_settings_rows({}), std::nullopt);
    EXPECT_EQ(load_settings(), expected);
}

TEST_F(SettingsStoreTest, RowsThatAreNotTextAreLeftOut) {
    sqlite3_script("INSERT INTO settings VALUES ('good', 'yes'), (NULL, 'a'), ('blob', x'00'), ('number', 5);");
    // The number is stored as text by the column's affinity.
    const SettingsMap expected{{"good", "yes"}, {"number", "5"}};
    EXPECT_EQ(load_settings(), expected);
}

TEST_F(SettingsStoreTest, MissingFileOrTableGivesEmptyMap) {
    sqlite3_script("DROP TABLE settings;");
    EXPECT_TRUE(load_settings().empty());
    // Loading from a missing table quietly gives no settings, but saving to it must report an
    // error, or the user's change would be lost unnoticed.
    EXPECT_NE(write_settings_rows({{"a", "b"}}), std::nullopt);
}

TEST_F(SettingsStoreTest, FailingRowRollsBackTheWholeList) {
    ASSERT_EQ(write_settings_rows({{"k3", "before"}}), std::nullopt);
    // The trigger aborts at k10, when k1 to k9 have already been written in the same list, k3
    // among them. Only a rollback of the whole transaction brings k3 back to "before" and removes
    // the others.
    sqlite3_script(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'k10' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    Rows rows;
    for (int i = 1; i <= 20; ++i) rows.emplace_back("k" + std::to_string(i), "after");
    const auto err = write_settings_rows(rows);
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("refused"), std::string::npos) << *err;
    const SettingsMap expected{{"k3", "before"}};
    EXPECT_EQ(load_settings(), expected);
}

// Another connection holding the write lock for a moment makes the save
// wait (busy time-out), not fail.
TEST_F(SettingsStoreTest, SaveWaitsForAnotherWriter) {
    // The two promises order the threads: locked says the writer has its lock, saving says the
    // main thread is about to save.
    std::promise<bool> locked;
    std::promise<void> saving;
    std::thread writer([&] {
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write.
        auto db = open_database();
        const bool ok = db.ok() && !db->execute("BEGIN IMMEDIATE") &&
                        !db->execute("INSERT INTO settings (key, value) VALUES ('other', 'x')");
        // Set before the early return, because the main thread would otherwise wait forever on a
        // failed lock.
        locked.set_value(ok);
        if (!ok) return;
        saving.get_future().wait();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(db->execute("COMMIT"), std::nullopt);
    });
    const bool holding = locked.get_future().get();
    saving.set_value();
    const auto err = write_settings_rows({{"vfo_step", "1000"}, {"other", "mine"}});
    // Joined before any ASSERT: leaving the test with a joinable thread would terminate the
    // program.
    writer.join();
    ASSERT_TRUE(holding);
    EXPECT_EQ(err, std::nullopt);
    // The writer commits "x" for other first, so finding "mine" shows that the save ran after that
    // commit.
    const SettingsMap expected{{"vfo_step", "1000"}, {"other", "mine"}};
    EXPECT_EQ(load_settings(), expected);
}

// While the program holds the journal, a save stays in it: the file alone
// (as a reader that may not write it reads it, immutable) has the old value.
// The holder's close at the end copies it in and removes the journal files.
TEST_F(SettingsStoreTest, SavesStayInTheJournalUntilItsHolderCloses) {
    namespace fs = std::filesystem;
    ASSERT_EQ(write_settings_rows({{"vfo_step", "10"}}), std::nullopt);
    // Failures come back as words rather than as an empty string, so a mismatch says whether the
    // file or the row was missing.
    const auto in_file = [] {
        auto frozen = DbConnection::open_immutable("memories.db");
        if (!frozen) return std::string("no file");
        auto read = frozen->prepare("SELECT value FROM settings WHERE key = 'vfo_step'");
        return read && read->step() == StepResult::Row ? read->column_text(0).value_or("") : "no row";
    };
    {
        // The scope of this object is the test: its destruction at the closing brace is the close
        // that copies the journal into the file.
        const DbConnection journal = hold_journal();
        ASSERT_TRUE(journal.is_open());
        ASSERT_EQ(write_settings_rows({{"vfo_step", "100"}}), std::nullopt);
        // An ordinary connection reads through the journal and sees 100 while the file still says
        // 10.
        EXPECT_EQ(load_settings().at("vfo_step"), "100");
        EXPECT_EQ(in_file(), "10");
        EXPECT_GT(fs::file_size("memories.db-wal"), 0u);
    }
    EXPECT_EQ(in_file(), "100");
    EXPECT_FALSE(fs::exists("memories.db-wal"));
    EXPECT_FALSE(fs::exists("memories.db-shm"));
}

}  // namespace
}  // namespace quorvan
