#include "platform/open_url.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Escaping goes byte by byte: é is two bytes in UTF-8 and becomes %C3%A9. A literal % becomes %25,
// so a path is taken as raw text, not as already encoded.
TEST(PercentEncodePath, KeepsOnlyUnreservedAndSlash) {
    const struct {
        std::string path;
        std::string encoded;
    } cases[] = {
        {"/home/op/Radio/index.html", "/home/op/Radio/index.html"},
        {"/a b/Tutoriel géneral.html", "/a%20b/Tutoriel%20g%C3%A9neral.html"},
        {"/x/50%#?.html", "/x/50%25%23%3F.html"},
        {"/x/a\\b;$(id)&'\"", "/x/a%5Cb%3B%24%28id%29%26%27%22"},
        {"/Радио", "/%D0%A0%D0%B0%D0%B4%D0%B8%D0%BE"},
        {"/-_.~", "/-_.~"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::percent_encode_path(c.path), c.encoded) << c.path;
}

TEST(FileUrl, AbsoluteAndRelativePaths) {
    EXPECT_EQ(platform::file_url("/srv/aide/Tutoriel compilation.html"),
              "file:///srv/aide/Tutoriel%20compilation.html");
    const auto cwd = fs::current_path();
    // The working directory is encoded too, as it may itself hold spaces or accents.
    EXPECT_EQ(platform::file_url("a b.html"), "file://" + platform::percent_encode_path((cwd / "a b.html").native()));
}

// A fake xdg-open first on PATH that writes its arguments, NUL-separated, to a log.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's directory.
        dir_ = fs::temp_directory_path() / ("open_url_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        log_ = dir_ / "args.log";
        const auto script = dir_ / "xdg-open";
        // The log is written under a temporary name and then renamed, so once it exists it is
        // complete.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_XDG_LOG.tmp\"\n"
                                 "mv \"$FAKE_XDG_LOG.tmp\" \"$FAKE_XDG_LOG\"\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
        ::setenv("FAKE_XDG_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        ::unsetenv("FAKE_XDG_LOG");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The arguments of the fake's run, once it has written them.
    std::optional<std::vector<std::string>> recorded_args(std::chrono::milliseconds deadline = 10s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!fs::exists(log_)) {
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        std::ifstream in(log_, std::ios::binary);
        std::vector<std::string> args;
        // Each NUL ends one argument, so an empty argument still counts and the last NUL adds
        // none.
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        return args;
    }

    fs::path dir_;
    fs::path log_;
    std::string old_path_;
};

TEST_F(FakeXdgOpen, AddressReachesXdgOpenAsOneUnchangedArgument) {
    const std::string urls[] = {
        "https://example.invalid/search?q=Radio+Tirana+7465+kHz&x=1;echo pwned",
        "file:///tmp/a%20b/$(touch oops)/`id`/'q'\"d\".html",
        "https://example.invalid/dl/setup_quorvan_v19.0.1.exe",
    };
    for (const auto& url : urls) {
        // Without this, the wait below would end at once on the previous address's log.
        fs::remove(log_);
        ASSERT_TRUE(platform::open_url(url)) << url;
        const auto args = recorded_args();
        ASSERT_TRUE(args.has_value()) << url;
        EXPECT_EQ(*args, std::vector<std::string>{url});
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "oops"));
}

TEST_F(FakeXdgOpen, RefusesEmptyAndOptionLikeAddresses) {
    for (const std::string url : {"", "--version", "-h"}) EXPECT_FALSE(platform::open_url(url)) << url;
    // A refusal leaves nothing to wait for, so a short deadline stands for "never ran".
    EXPECT_FALSE(recorded_args(300ms).has_value());
}

TEST_F(FakeXdgOpen, MissingProgramIsReported) {
    ::setenv("PATH", dir_.c_str(), 1);
    // PATH now holds this directory alone, so an xdg-open installed on the machine can't be found
    // instead.
    fs::remove(dir_ / "xdg-open");
    EXPECT_FALSE(platform::open_url("https://example.invalid/"));
}

}  // namespace
