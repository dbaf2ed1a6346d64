/*
 * Runs outside programs as child processes on pipes, and builds the null modem from one such
 * child, socat. The PipedChild that start_piped returns owns a process and its pipe ends until
 * end_piped reaps, closes and resets it. NullModem makes a private directory first, then lets
 * replug start socat with its two links there; its destructor ends socat before the directory
 * goes.
 */
#include "null_modem.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "poll_until.hpp"

extern char** environ;

namespace testsupport {

PipedChild start_piped(const std::vector<std::string>& args, bool with_input) {
    int from[2], to[2] = {-1, -1};
    if (::pipe(from) != 0) return {};
    if (with_input && ::pipe(to) != 0) {
        ::close(from[0]);
        ::close(from[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (with_input) {
        posix_spawn_file_actions_adddup2(&actions, to[0], 0);
        // Without this the child would hold the write end of its own input open and never see end
        // of file there.
        posix_spawn_file_actions_addclose(&actions, to[1]);
    }
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    posix_spawn_file_actions_adddup2(&actions, from[1], 2);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    PipedChild c;
    // After a failed spawn the pipe ends are still handed out below, so the result needs end_piped
    // even with a pid of -1.
    if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(from[1]);
    c.out = from[0];
    if (with_input) {
        ::close(to[0]);
        c.in = to[1];
    }
    return c;
}

bool read_available(const PipedChild& child, std::string& out) {
    pollfd p{child.out, POLLIN, 0};
    // A hang-up wakes poll too, so a closed pipe gets as far as read, which then returns 0. One
    // call takes at most 512 bytes; longer output needs further calls.
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[512];
    const ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    return n <= 0;
}

void end_piped(PipedChild& c, int signal) {
    // kill with 0 or -1 would signal a whole group of processes, not one child.
    if (c.pid > 0) {
        ::kill(c.pid, signal);  // no-op when it ended; this child only
        ::waitpid(c.pid, nullptr, 0);
    }
    if (c.in >= 0) ::close(c.in);
    if (c.out >= 0) ::close(c.out);
    // Back to -1 everywhere, so a second call does nothing.
    c = {};
}

NullModem::NullModem() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "null_modem_XXXXXX").string();
    // mkdtemp fills in the X's in place. When it fails, dir stays empty and up false, and the
    // destructor removes nothing.
    if (!::mkdtemp(tmpl.data())) return;
    dir = tmpl;
    ours = (dir / "ours").string();
    theirs = (dir / "theirs").string();
    up = replug();
}

void NullModem::pull() {
    end_piped(socat, SIGTERM);
    up = false;
}

bool NullModem::replug() {
    if (socat.pid > 0) pull();
    std::error_code ec;
    // Names left from the last pair must go first, or the wait below could take them for the new
    // ones.
    std::filesystem::remove(ours, ec);
    std::filesystem::remove(theirs, ec);
    socat = start_piped({"socat", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
    up = socat.pid > 0 && poll_until(std::chrono::seconds(10), [&] {
             return std::filesystem::exists(ours) && std::filesystem::exists(theirs);
         }, std::chrono::milliseconds(5));
    return up;
}

NullModem::~NullModem() {
    end_piped(socat, SIGTERM);
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

}  // namespace testsupport
