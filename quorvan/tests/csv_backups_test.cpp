// The CSV backups of "memories.db" as files: what the exports write, what the
// imports accept and refuse, checked on the database with the sqlite3 tool.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "database/csv_backups.hpp"
#include "database/memories.hpp"
#include "sqlite3_tool.hpp"
#include "working_dir.hpp"

namespace quorvan {
namespace {

namespace fs = std::filesystem;
using testsupport::run_sqlite3;
using testsupport::sqlite3_script;

using Operation = CsvFailure (*)(const std::string&);

// The stream is a temporary, so the file is flushed and closed at the end of this statement and an
// import on the caller's next line reads all of it. An existing file is replaced. Binary mode
// keeps CR, LF and bytes such as \xFF as the cases spell them.
void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string read_file(const std::string& name) { return testsupport::read_whole_file(name); }

// The whole database as SQL text, schema and row ids included. Two equal dumps therefore mean that
// no table changed, which is stricter than comparing table_rows().
std::string dump() { return run_sqlite3({".dump"}).out; }

// The rows of the three tables without the ids an import gives anew.
std::string table_rows() {
    // Quote mode prints values as SQL literals, so an empty text, a NULL and a number stay apart
    // and text holding separators cannot look like two columns. The ORDER BY clauses make the
    // result independent of the order in which rows were inserted.
    return run_sqlite3({"-cmd", ".mode quote",
                        "SELECT category, name, frequency, mode, is_data, filter, preamp FROM memories "
                        "ORDER BY category, frequency, name; "
                        "SELECT frequency, station, time, language, target FROM eibi ORDER BY frequency, station; "
                        "SELECT key, value FROM settings ORDER BY key;"})
        .out;
}

class CsvBackups : public testsupport::WorkingDirTest {
protected:
    // Each test starts from a memories.db that already holds the default memories; several tests
    // rely on those rows being there.
    void SetUp() override { init_database(); }
};

TEST_F(CsvBackups, DefaultMemoriesExportToTheKnownFile) {
    ASSERT_EQ(export_memories_file("memories_backup.csv"), std::nullopt);
    const std::string bytes = read_file("memories_backup.csv");
    EXPECT_EQ(bytes.size(), 1734u);
    // One header line and the 23 default memories, the same number that init_database() returns
    // when it refills an empty table. A change to the defaults, their order or the way fields are
    // written also changes the size above and the checksum below, so these values have to be
    // updated together.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 24);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so the result 0u means
    // that the file begins with this text.
    EXPECT_EQ(bytes.rfind("category;name;frequency;mode;is_data;filter;preamp\n"
                          "⏰ SIGNAUX HORAIRES;CHU Canada (Standard);3330000;AM;0;1;0\n",
                          0),
              0u);
    EXPECT_EQ(testsupport::run_command("sha256sum memories_backup.csv"),
              "c3485487ea99eff6567900cbea6cb52f896fc16ab31eeba59f9e3fe2f527ed78  memories_backup.csv\n");
    // The part written beside it is gone.
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(CsvBackups, EmptyTablesExportTheHeaderAlone) {
    sqlite3_script("DELETE FROM memories; DELETE FROM settings;");
    const struct {
        Operation export_file;
        std::string bytes;
    } cases[] = {
        {export_settings_file, "key;value\n"},
        {export_memories_file, "category;name;frequency;mode;is_data;filter;preamp\n"},
        {export_eibi_file, "frequency;station;time;language;target\n"},
    };
    for (const auto& c : cases) {
        // The three exports share one name on purpose. The eibi header is shorter than the
        // memories header written just before it, so bytes left over from the earlier file would
        // show in the comparison.
        ASSERT_EQ(c.export_file("out.csv"), std::nullopt);
        EXPECT_EQ(read_file("out.csv"), c.bytes);
    }
}

TEST_F(CsvBackups, AwkwardTextsSurviveExportClearAndImport) {
    // A;B, 5" dipole, a LF, a CR LF, lead and trail spaces, a lone quote, an emoji.
    sqlite3_script(
        "DELETE FROM memories; DELETE FROM settings;"
        "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES "
        "('A;B', '5\" dipole', 7074000, 'USB', 1, 2, 1),"
        "('line' || char(10) || 'feed', 'cr' || char(13, 10) || 'lf', 9223372036854775807, 'CW', 0, 3, 2),"
        "(' lead/trail ', '\"', 0, 'FM', 0, 1, 0), ('📻', '', 30000, 'LSB', 0, 255, 255);"
        "INSERT INTO eibi (frequency, station, time, language, target) VALUES "
        "(6070000, 'A;B', '5\" dipole', 'x' || char(10) || 'y', 'c' || char(13, 10) || 'd'),"
        "(5960000, ' lead/trail ', '\"', '📻', ''), (0, '', '', '', '');"
        "INSERT INTO settings (key, value) VALUES ('A;B', '5\" dipole'), ('lf', 'a' || char(10) || 'b'),"
        "('crlf', 'a' || char(13, 10) || 'b'), (' lead/trail ', '\"'), ('📻', ''), ('', 'empty key');");
    // The order matters: take the rows, export all three tables, clear them, import, then compare.
    // Without the clearing in between, an import that did nothing would still pass. The rows also
    // sit on the limits of the numbers: 9223372036854775807 is the largest signed 64-bit
    // frequency, 0 is a valid one, and filter and preamp reach 255.
    const std::string before = table_rows();
    ASSERT_EQ(export_settings_file("s.csv"), std::nullopt);
    ASSERT_EQ(export_memories_file("m.csv"), std::nullopt);
    ASSERT_EQ(export_eibi_file("e.csv"), std::nullopt);
    sqlite3_script("DELETE FROM memories; DELETE FROM eibi; DELETE FROM settings;");
    EXPECT_EQ(import_settings_file("s.csv"), std::nullopt);
    EXPECT_EQ(import_memories_file("m.csv"), std::nullopt);
    EXPECT_EQ(import_eibi_file("e.csv"), std::nullopt);
    EXPECT_EQ(table_rows(), before);
}

TEST_F(CsvBackups, ImportsTakeDefaultsCaseAndBlankLines) {
    // The first line is skipped whatever it says, here just "header". The four-field row has to
    // get is_data 0, filter 1 and preamp 0, and "usb" becomes USB. The last row shows that a
    // leading plus sign, an eighth field and a CR LF ending are accepted, and the empty line
    // between them adds no row.
    write_file("m.csv",
               "header\n"
               "a;four fields;7000000;usb\n"
               "\n"
               "b;all;+14074000;Cw;1;3;2;extra\r\n");
    ASSERT_EQ(import_memories_file("m.csv"), std::nullopt);
    EXPECT_EQ(run_sqlite3({"SELECT category, name, frequency, mode, is_data, filter, preamp FROM memories;"}).out,
              "a|four fields|7000000|USB|0|1|0\nb|all|14074000|CW|1|3|2\n");

    // A header alone empties the table: the defaults come back on the next start.
    write_file("m.csv", "category;name;frequency;mode;is_data;filter;preamp\n");
    ASSERT_EQ(import_memories_file("m.csv"), std::nullopt);
    EXPECT_EQ(run_sqlite3({"SELECT COUNT(*) FROM memories;"}).out, "0\n");
    EXPECT_EQ(init_database().size(), 23u);

    write_file("e.csv", "frequency;station;time;language;target\n");
    ASSERT_EQ(import_eibi_file("e.csv"), std::nullopt);
    EXPECT_EQ(run_sqlite3({"SELECT COUNT(*) FROM eibi;"}).out, "0\n");
}

TEST_F(CsvBackups, RefusedFilesLeaveTheDatabaseAsItWas) {
    // Gives the eibi and settings tables a row to lose; memories already has its defaults. A
    // refused import that had emptied its table first would then show in the dump.
    sqlite3_script("INSERT INTO eibi (frequency, station, time, language, target) VALUES (1, 's', 't', 'l', 'g');"
                   "INSERT INTO settings (key, value) VALUES ('port_name', 'COM3');");
    const struct {
        Operation import_file;
        std::string bytes;
        std::string error;
    } cases[] = {
        {import_memories_file, "key;value\nport_name;COM3\n", "line 2: 2 field(s), 4 needed"},
        {import_memories_file, "h\na;b;abc;USB\n", "line 2: frequency \"abc\" is not valid"},
        {import_memories_file, "h\na;b;7.2;USB\n", "line 2: frequency \"7.2\" is not valid"},
        {import_memories_file, "h\na;b;-5;USB\n", "line 2: frequency \"-5\" is not valid"},
        {import_memories_file, "h\na;b;9223372036854775808;USB\n", "line 2: frequency \"9223372036854775808\" is not valid"},
        {import_memories_file, "h\na;b;1;XYZ\n", "line 2: mode \"XYZ\" is not valid"},
        {import_memories_file, "h\n\na;b;1;AM;2\n", "line 3: is_data \"2\" is not valid"},
        {import_memories_file, "h\na;b;1;AM;0;300\n", "line 2: filter \"300\" is not valid"},
        {import_memories_file, "h\na;b;1;AM;0;1;x\n", "line 2: preamp \"x\" is not valid"},
        {import_memories_file, "h\ra;b;1;AM\r", "line 1: carriage return without line feed"},
        {import_memories_file, "h\na;\"b;1;AM\n", "line 2: quote not closed"},
        {import_memories_file, "", "the file is empty"},
        {import_eibi_file, "h\n7.2;s;t;l;g\n", "line 2: frequency \"7.2\" is not valid"},
        {import_eibi_file, "h\n7200000;s;t;l\n", "line 2: 4 field(s), 5 needed"},
        {import_eibi_file, "", "the file is empty"},
        {import_settings_file, "key;value\nlonely\n", "line 2: 1 field(s), 2 needed"},
        {import_settings_file, "key;value\na;\"b\n", "line 2: quote not closed"},
        {import_settings_file, "key;value\rport_name;X\r", "line 1: carriage return without line feed"},
        {import_settings_file, "", "the file is empty"},
        {import_settings_file, "key;value\n\xFF;x\n", "stream did not contain valid UTF-8"},
    };
    const std::string before = dump();
    for (const auto& c : cases) {
        write_file("in.csv", c.bytes);
        // An import that succeeds returns no text. "accepted" stands in for it and equals none of
        // the expected errors, so a file taken by mistake fails here with a readable message.
        EXPECT_EQ(c.import_file("in.csv").value_or("accepted"), c.error) << c.bytes;
        EXPECT_EQ(dump(), before) << c.bytes;
    }
}

// Kills the process after this many rows of an import went into the table.
int kill_after_rows = 0;
// SQLite calls this for each row changed, while the transaction is still open. With the counter at
// 100, the hundredth insert brings it to 0. SIGKILL cannot be caught, so no destructor, rollback
// or commit runs afterwards.
void kill_on_insert(void*, int op, const char*, const char*, sqlite3_int64) {
    if (op == SQLITE_INSERT && --kill_after_rows == 0) raise(SIGKILL);
}
// Has the signature of an SQLite extension entry point. Once registered as an automatic extension
// it runs for every connection opened in the process, which is how the hook reaches the connection
// the import opens for itself.
int watch_inserts(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_update_hook(db, kill_on_insert, nullptr);
    return SQLITE_OK;
}

TEST_F(CsvBackups, ImportKilledHalfWayLeavesTheTable) {
    std::string bytes = "frequency;station;time;language;target\n";
    // Twice as many rows as the child is allowed to insert, so the kill falls in the middle of the
    // import.
    for (int i = 0; i < 200; ++i) bytes += std::to_string(6000000 + i) + ";s;0000-2400;F;Eu\n";
    write_file("e.csv", bytes);
    const std::string before = dump();
    // The kill has to hit a separate process, or it would end the test program. The counter and
    // the extension are set in the child only, so the parent's own connections stay without the
    // hook.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kill_after_rows = 100;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_inserts));
        import_eibi_file("e.csv");
        // Reached only if the hook never fired. The normal exit then fails the WIFSIGNALED check
        // in the parent, so the test cannot pass without a real kill. _exit also keeps the child
        // from running the rest of the test program.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The tool opens the database afresh after the crash, and SQLite drops what was never
    // committed. The 99 or more rows already inserted must not appear.
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(run_sqlite3({"PRAGMA integrity_check;"}).out, "ok\n");
}

TEST_F(CsvBackups, FileErrorsInTheSystemsWords) {
    fs::create_directory("folder");
    write_file("bad.csv", "key;value\n\xFF\n");
    const struct {
        Operation op;
        std::string path;
        std::string error;
    } cases[] = {
        {import_settings_file, "", "No such file or directory (os error 2)"},
        {import_memories_file, "missing.csv", "No such file or directory (os error 2)"},
        {import_eibi_file, "folder", "Is a directory (os error 21)"},
        {import_memories_file, "bad.csv", "stream did not contain valid UTF-8"},
        {export_settings_file, "", "No such file or directory (os error 2)"},
        {export_memories_file, "folder", "Is a directory (os error 21)"},
        {export_eibi_file, "no/such/dir.csv", "No such file or directory (os error 2)"},
    };
    // Imports and exports share one table of cases because both have the type Operation.
    // "succeeded" stands for a missing error and matches no expected text.
    for (const auto& c : cases) EXPECT_EQ(c.op(c.path).value_or("succeeded"), c.error) << c.path;
    // The failed export to "folder" must neither replace the directory nor leave a partly written
    // file inside it.
    EXPECT_TRUE(fs::is_directory("folder"));
    EXPECT_TRUE(fs::is_empty("folder"));
}

TEST_F(CsvBackups, ExportsOverTheDatabaseAreRefused) {
    // The two links reach the database under other names, so comparing path texts would not
    // recognise them. The directory "sub" must exist for "sub/../memories.db" to resolve.
    fs::create_hard_link("memories.db", "hard.db");
    fs::create_symlink("memories.db", "soft.db");
    fs::create_directory("sub");
    const std::string before = dump();
    for (const std::string& target : std::vector<std::string>{"memories.db", "./memories.db", "sub/../memories.db", "memories.db-wal",
                                     "memories.db-shm", "hard.db", "soft.db", fs::absolute("memories.db").string()})
        for (Operation op : {export_settings_file, export_memories_file, export_eibi_file}) {
            const auto error = op(target);
            // Stops the test here when an export went through, because the next line reads the
            // optional and that needs a value.
            ASSERT_TRUE(error) << target;
            EXPECT_EQ(*error, "the target is the station's database memories.db or its journal") << target;
        }
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(run_sqlite3({"PRAGMA integrity_check;"}).out, "ok\n");
    // The refusal must not reach too far: a longer name that merely starts the same, or the same
    // name in another directory, is an ordinary target.
    EXPECT_FALSE(is_station_database_path("memories.dbx"));
    EXPECT_FALSE(is_station_database_path("sub/memories.db"));
}

TEST_F(CsvBackups, ExportsFailingOnTheDatabaseKeepTheOldBackup) {
    write_file("old.csv", "previous backup\n");
    // The journal files go together with the database, and a directory then takes its name. SQLite
    // cannot open a directory as a database, so each export fails on its source while its target
    // is fine.
    for (const char* f : {"memories.db", "memories.db-wal", "memories.db-shm"}) fs::remove(f);
    fs::create_directory("memories.db");
    for (Operation op : {export_settings_file, export_memories_file, export_eibi_file}) {
        EXPECT_TRUE(op("old.csv"));
        EXPECT_EQ(read_file("old.csv"), "previous backup\n");
    }
    // Only old.csv and the directory memories.db remain, so no export left a temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace quorvan
