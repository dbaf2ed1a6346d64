#pragma once
// Running programs from the display tests of both programs: fixed command
// lines, children on a display of the test's choosing, and a private X server.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "poll_until.hpp"

namespace testsupport {

// Everything a fixed command line of a test (xdotool, import) printed.
std::string run_command(const std::string& command);
std::string read_whole_file(const std::string& path);
// The lines of `text`, empty ones left out.
std::vector<std::string> nonempty_lines(const std::string& text);

// Where a child runs and writes; an empty field keeps the test's own.
struct ChildFiles {
    std::string cwd;
    std::string out;
    std::string err;
};
// Starts argv[0] with this process's environment, but on `display` only
// (none when empty) and with no video driver forced. -1 when it could not start.
pid_t spawn_child(const std::vector<std::string>& argv, const std::string& display, const ChildFiles& files);
// The child's exit status; -2 when a signal ended it, -1 when it did not end
// within `limit` (it is then killed).
int wait_exit(pid_t pid, std::chrono::milliseconds limit);

// How a child has ended ("exit status 1", "signal 11 (Segmentation fault)"),
// left for wait_exit to reap; nullopt while it runs.
std::optional<std::string> child_ended(pid_t pid);
// Every thread's stack of a running child, from gdb.
std::string child_stacks(pid_t pid);
// Waits until `done` holds, but no longer than the child lives: empty when it
// held, else why not, for a failure's message: how the child ended and its
// standard error, or, when `limit` passed, its stacks (it is then killed).
// `err` is the child's standard error file; spawn_child's own when empty.
std::string wait_on_child(pid_t pid, std::chrono::steady_clock::duration limit, const std::function<bool()>& done,
                          const std::string& err = {},
                          std::chrono::steady_clock::duration every = std::chrono::milliseconds(200));

// An X server of the test's own, so windows of tests beside it cannot cover
// its windows. name() is empty when it could not start.
class PrivateX {
public:
    PrivateX();
    ~PrivateX();
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;
    const std::string& name() const { return name_; }

private:
    void stop();
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace testsupport
