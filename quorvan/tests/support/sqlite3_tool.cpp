/*
 * Runs the tool in a forked child whose standard output feeds a pipe. The parent drains the pipe
 * to its end before it collects the exit status, so output larger than the pipe's buffer cannot
 * leave both sides waiting.
 */
#include "sqlite3_tool.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

ToolOutput run_sqlite3(const std::vector<std::string>& args) {
    ToolOutput result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    // The program under test may be writing: wait for its lock as it would for ours.
    std::vector<std::string> argv_text{"sqlite3", "-batch", "-cmd", ".timeout 5000", "memories.db"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execvp("sqlite3", argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    // While the parent held its own copy of the write end, the read loop would never see end of
    // file.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void sqlite3_script(const std::string& sql) {
    const auto r = run_sqlite3({sql});
    ASSERT_EQ(r.status, 0) << "sqlite3 failed on: " << sql;
}

}  // namespace testsupport
