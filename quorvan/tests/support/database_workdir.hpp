#pragma once
// Each database test runs in a fresh temporary working directory, since
// "memories.db" is always opened relative to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvan::testing_support {

class DatabaseWorkdirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

struct ToolOutput {
    int status = -1;  // exit status, -1 when it could not run
    std::string out;
};

// Runs the sqlite3 command-line tool on "memories.db" in the working
// directory with the given arguments (no shell), capturing standard output.
ToolOutput run_sqlite3(const std::vector<std::string>& args);

// A script run through the tool; fails the test when it does not succeed.
void sqlite3_script(const std::string& sql);

}  // namespace quorvan::testing_support
