/*
 * Runs a separate watching program beside a test and collects the stretches of time it reports.
 * The constructor joins it through two pipes and waits for its first line, which tells whether the
 * watch works. stop() closes the program's input, reads its report to the end and reaps it; the
 * destructor does the same for a watch still running.
 */
#include "freeze_watch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace testsupport {

namespace {
// Reading byte by byte takes nothing beyond the newline, so the report that follows stays in the
// pipe for stop().
std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}
}  // namespace

FreezeWatch::FreezeWatch() {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other children, where a stray copy would hold back end
    // of file. The copies made by dup2 below lose the flag, so the program keeps its two.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, in[0], 0);
    posix_spawn_file_actions_adddup2(&io, out[1], 1);
    const std::string program = FREEZE_WATCH_PROGRAM;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const bool spawned = posix_spawn(&pid_, program.c_str(), &io, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&io);
    ::close(in[0]);
    ::close(out[1]);
    to_watch_ = in[1];
    from_watch_ = out[0];
    if (!spawned) {
        pid_ = -1;
        return;
    }
    watched_ = read_line(from_watch_) == "watching";
}

FreezeWatch::~FreezeWatch() { stop(); }

std::vector<FreezeWatch::Freeze> FreezeWatch::stop() {
    std::vector<Freeze> freezes;
    // The input is closed before the report is read; the other way round, the read could wait for
    // a program that is itself still waiting.
    if (to_watch_ >= 0) ::close(to_watch_);
    to_watch_ = -1;
    if (from_watch_ >= 0) {
        std::string text;
        char buf[4096];
        for (ssize_t got; (got = ::read(from_watch_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
        ::close(from_watch_);
        from_watch_ = -1;
        std::istringstream lines(text);
        // Times are taken in pairs; a start without its end is dropped.
        for (Freeze f{}; lines >> f.from_s >> f.to_s;) freezes.push_back(f);
    }
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return watched_ ? freezes : std::vector<Freeze>{};
}

}  // namespace testsupport
