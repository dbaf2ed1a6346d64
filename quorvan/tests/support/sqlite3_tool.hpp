#pragma once
// The sqlite3 command-line tool on the station file, for the database tests
// (run in a working directory of their own: see working_dir.hpp).
#include <string>
#include <vector>

namespace testsupport {

struct ToolOutput {
    int status = -1;  // exit status, -1 when it could not run
    std::string out;
};

// Runs the sqlite3 command-line tool on "memories.db" in the working
// directory with the given arguments (no shell), capturing standard output.
ToolOutput run_sqlite3(const std::vector<std::string>& args);

// A script run through the tool; fails the test when it does not succeed.
void sqlite3_script(const std::string& sql);

}  // namespace testsupport
