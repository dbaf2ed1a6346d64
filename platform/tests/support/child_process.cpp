/*
 * Starts programs for tests, waits for them and turns a failed wait into a message that explains
 * it. spawn_child remembers where a child's standard error goes; wait_on_child polls a condition
 * together with the child's state and quotes that file, adding gdb's stacks when time runs out.
 * Looking at a child does not reap it: wait_exit does that, also after wait_on_child has killed
 * the child. PrivateX runs a display server for as long as the object lives, and its name can be
 * passed to spawn_child as the display.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Where each child spawn_child started writes its standard error.
std::mutex err_files_mutex;
// Hold err_files_mutex for as long as the returned reference is in use; the map has no lock of its
// own.
std::map<pid_t, std::string>& err_files() {
    static std::map<pid_t, std::string> files;
    return files;
}

std::string err_file_of(pid_t pid) {
    std::lock_guard lock(err_files_mutex);
    // find, unlike operator[], adds no entry for an unknown pid. The path is returned as a copy,
    // so it stays valid after the lock is released.
    const auto it = err_files().find(pid);
    return it == err_files().end() ? std::string() : it->second;
}

// The end of a long text: what a failure message needs of it.
std::string tail_of(const std::string& text, std::size_t keep) {
    return text.size() <= keep ? text : "[...]\n" + text.substr(text.size() - keep);
}

}  // namespace

// The exit status is dropped: a command that fails without printing and a pipe that cannot be
// opened both give an empty string.
std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> nonempty_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

pid_t spawn_child(const std::vector<std::string>& argv_s, const std::string& display, const ChildFiles& files) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the order they are added, so a relative out or err path is resolved
    // inside cwd.
    if (!files.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, files.cwd.c_str());
    if (!files.out.empty()) posix_spawn_file_actions_addopen(&fa, 1, files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!files.err.empty()) posix_spawn_file_actions_addopen(&fa, 2, files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = argv_s;
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // same holds for envp and env_s below.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // The old values have to go even when a new display is added: with two DISPLAY entries the
        // child might take the first, and a Wayland display could draw its windows away from the X
        // server.
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            kv.rfind("SDL_VIDEODRIVER=", 0) == 0)
            continue;
        env_s.push_back(kv);
    }
    if (!display.empty()) env_s.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path, and the list must not be
    // empty. It returns the error number itself rather than setting errno.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::fprintf(stderr, "spawn %s failed (error %d)\n", argv[0], rc);
        return -1;
    }
    if (!files.err.empty()) {
        std::lock_guard lock(err_files_mutex);
        err_files()[pid] = files.err;
    }
    return pid;
}

int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An exit status lies between 0 and 255, so -1 and -2 cannot be mistaken for one.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it reaps the child so that no zombie
    // stays.
    waitpid(pid, nullptr, 0);
    return -1;
}

std::optional<std::string> child_ended(pid_t pid) {
    // With WNOHANG a running child leads to success with si_pid 0; starting from zeros makes that
    // test dependable. WNOWAIT leaves an ended child to be reaped later.
    siginfo_t info{};
    // A child already reaped ends up here. It counts as ended, so a wait loop stops instead of
    // running to its limit.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return std::string("gone (") + std::strerror(errno) + ")";
    if (info.si_pid == 0) return std::nullopt;
    if (info.si_code == CLD_EXITED) return "exit status " + std::to_string(info.si_status);
    return "signal " + std::to_string(info.si_status) + " (" + strsignal(info.si_status) + ")";
}

std::string child_stacks(pid_t pid) {
    return run_command("timeout 60 gdb -nx -batch -p " + std::to_string(pid) +
                       " -ex 'set pagination off' -ex 'thread apply all bt' 2>&1");
}

std::string wait_on_child(pid_t pid, std::chrono::steady_clock::duration limit, const std::function<bool()>& done,
                          const std::string& err, std::chrono::steady_clock::duration every) {
    const std::string err_path = err.empty() ? err_file_of(pid) : err;
    const auto standard_error = [&] {
        return "\n--- its standard error ---\n" + tail_of(read_whole_file(err_path), 16000);
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is asked before the child's state, so a child that did its work and then
        // exited counts as success. The time is looked at last: even a limit of zero asks once,
        // and what came during the final pause still counts.
        if (done()) return {};
        if (const auto how = child_ended(pid)) return "the program ended first: " + *how + standard_error();
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(every);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    // gdb needs a living process, so the stacks are taken before the kill.
    const std::string stacks = tail_of(child_stacks(pid), 60000);
    kill(pid, SIGKILL);
    return "not within " + std::to_string(seconds) + " s; the program's stacks:\n" + stacks + standard_error();
}

PrivateX::PrivateX() {
    // The server picks a free display itself and writes its number once ready.
    int fds[2];
    if (pipe(fds) != 0) return;
    // -noreset: a server left by its last client regenerates, and a program
    // whose connection came in meanwhile is dropped (it ends with no display).
    std::vector<std::string> argv_s{"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Close the read end first: it may itself be descriptor 3.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While the test held a write end of its own, a server that died would never show as end of
    // file on the read end.
    close(fds[1]);
    if (rc != 0) {
        // A failed spawn may leave any value in pid_, and stop() signals whatever is above 0.
        pid_ = -1;
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
        // Short waits of 200 ms bring the loop back to its 30 s deadline even when the server
        // writes nothing.
        if (::poll(&pfd, 1, 200) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    // No number means that the server ended or stayed silent. Otherwise "5\n" has become "5" by
    // now and gives the name ":5".
    if (number.empty()) {
        stop();
        return;
    }
    name_ = ":" + number;
}

PrivateX::~PrivateX() { stop(); }

// Resetting pid_ makes a second call harmless, as when the constructor gave up and the destructor
// follows.
void PrivateX::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

}  // namespace testsupport
