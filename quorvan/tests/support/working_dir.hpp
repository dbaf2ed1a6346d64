#pragma once
// Fresh temporary directories: the station's files ("memories.db",
// "info.txt", "waterfall_history.bin") are opened relative to the working
// directory, so each test that touches them gets one of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A new directory under the system's temporary one, removed with all it
// holds when this goes, even where a test took its write permission away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "quorvan_test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// `dir` is the working directory while this lives.
class InDir {
public:
    explicit InDir(const std::filesystem::path& dir);
    ~InDir();
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;

private:
    std::filesystem::path previous_;
};

// A test run in a fresh working directory of its own, left and removed
// after the test's own members are gone.
class WorkingDirTest : public ::testing::Test {
protected:
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    InDir in_{dir_.path()};
};

}  // namespace testsupport
