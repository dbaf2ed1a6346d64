/*
 * Builds an emulated network path between two namespaces by running command-line tools as child
 * processes, and takes it down again. Starting runs in a fixed order: namespaces with their taps,
 * then the hub on side A, then the filter on side B, which connects to the hub's socket. Each step
 * records what it made, so teardown can undo a half-finished start. A thread enters a side through
 * the namespace file that `ip netns add` leaves, so the path must be started first.
 */
#include "netns_path.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace velmora::loopback {

namespace {

using namespace std::chrono_literals;

bool on_path(const char* tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    dirs += ":/usr/sbin:/sbin";
    // For the last directory `find` returns npos, which `min` turns into the string's length;
    // `from` then becomes length + 1 and ends the loop.
    for (std::size_t from = 0; from <= dirs.size();) {
        const auto to = std::min(dirs.find(':', from), dirs.size());
        if (::access((dirs.substr(from, to - from) + "/" + tool).c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}

// Starts `args` with stdin from a pipe whose other end is returned, output to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::string& log, int* stdin_fd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (stdin_fd) {
        // Close-on-exec keeps later children from inheriting the write end, which would hold this
        // child's console open after we close ours. The dup2 onto 0 clears the flag for the
        // child's own stdin.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (stdin_fd) {
        ::close(pipe_fds[0]);
        // The write end passes to the caller only when the child started.
        if (pid > 0) *stdin_fd = pipe_fds[1];
        else ::close(pipe_fds[1]);
    }
    return pid;
}

// Waits for the tool to end; a failed spawn, a death by signal and a nonzero exit all count as
// failure.
bool run(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = spawn(args, log, nullptr);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<std::string> NetnsPath::unavailable() {
    if (::geteuid() != 0) return "network namespaces need root";
    for (const char* tool : {"ip", "vde_switch", "wirefilter", "unshare"})
        if (!on_path(tool)) return std::string(tool) + " is missing (scripts/setup.sh installs iproute2 and vde2)";
    // Root in a container may still be refused both.
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun for tap devices";
    // Tries the real operation, since being root does not prove it is allowed; the namespace goes
    // when `true` exits.
    if (!run({"unshare", "--net", "true"}, "/dev/null")) return "this system refuses new network namespaces";
    return std::nullopt;
}

NetnsPath::NetnsPath(const PathShape& shape) : shape_(shape) {
    tag_ = "velmora" + std::to_string(::getpid());
    dir_ = (std::filesystem::temp_directory_path() / (tag_ + "_path")).string();
}

NetnsPath::~NetnsPath() { stop(); }

std::string NetnsPath::name(Side s) const { return tag_ + (s == A ? "a" : "b"); }

std::optional<std::string> NetnsPath::start() {
    if (auto why = unavailable()) return why;
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    const std::string log = dir_ + "/path.log";
    const char* taps[2] = {"A", "B"};
    for (Side s : {A, B}) {
        const std::string ns = name(s);
        // Recorded before the steps below, so a failure in one of them still gets the namespace
        // deleted. The /24 puts both addresses in one subnet, so no route is needed.
        made_[s] = run({"ip", "netns", "add", ns}, log);
        if (!made_[s]) return "ip netns add " + ns + " failed";
        for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
                 {"ip", "-n", ns, "tuntap", "add", "dev", taps[s], "mode", "tap"},
                 {"ip", "-n", ns, "addr", "add", std::string(address(s)) + "/24", "dev", taps[s]},
                 {"ip", "-n", ns, "link", "set", taps[s], "up"},
                 {"ip", "-n", ns, "link", "set", "lo", "up"}})
            if (!run(step, log)) return "setting up " + ns + " failed";
    }
    const std::string sock = dir_ + "/hub";
    // The socket is a path in the file system, so the filter reaches it from the other network
    // namespace.
    hub_.pid = spawn({"ip", "netns", "exec", name(A), "vde_switch", "--hub", "--tap", "A", "--sock", sock}, log,
                     &hub_.stdin_fd);
    // Waits up to 100 × 20 ms = 2 s for the hub's control socket.
    for (int i = 0; i < 100 && ::access((sock + "/ctl").c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(20ms);
    if (hub_.pid <= 0 || ::access((sock + "/ctl").c_str(), F_OK) != 0) return "vde_switch did not start";
    // Whole milliseconds, the rest cut off: 40 ms and 20 ms become "40+20U" below.
    const auto ms = [](std::chrono::microseconds us) { return std::to_string(us.count() / 1000); };
    char loss[32];
    // A share becomes a percentage: 0.01 gives "1".
    std::snprintf(loss, sizeof loss, "%g", shape_.loss * 100);
    // -N: no first-in first-out order, so packets overtake as on an internet path.
    filter_.pid = spawn({"ip", "netns", "exec", name(B), "wirefilter", "-N", "-v", sock + ":tap://B", "-d",
                         ms(shape_.delay) + "+" + ms(shape_.jitter) + "U", "-l", loss},
                        log, &filter_.stdin_fd);
    if (filter_.pid <= 0) return "wirefilter did not start";
    std::this_thread::sleep_for(300ms);
    int status = 0;
    if (::waitpid(filter_.pid, &status, WNOHANG) == filter_.pid) {
        // Already reaped, so `stop()` must not signal this pid, which may be reused.
        filter_.pid = -1;
        return "wirefilter ended at once; see " + log;
    }
    return std::nullopt;
}

// Processes go before the namespaces they run in, and the directory last because `run` still logs
// there. Cleared records make a second call harmless.
void NetnsPath::stop() {
    for (Child* c : {&filter_, &hub_}) {
        if (c->pid > 0) {
            ::kill(c->pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(c->pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
            // A child reaped in the loop gives -1 here, not 0, so it is not killed.
            if (::waitpid(c->pid, &status, WNOHANG) == 0) {
                ::kill(c->pid, SIGKILL);
                ::waitpid(c->pid, &status, 0);
            }
        }
        if (c->stdin_fd >= 0) ::close(c->stdin_fd);
        *c = Child{};
    }
    const std::string log = dir_ + "/path.log";
    for (Side s : {A, B})
        if (made_[s]) {
            run({"ip", "netns", "del", name(s)}, log);
            made_[s] = false;
        }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

NetnsPath::Entered::Entered(const NetnsPath& path, Side s) {
    // `setns` moves one thread, so the way back is that thread's own namespace, opened before the
    // switch. The guard must end on the same thread.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(("/run/netns/" + path.name(s)).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
    if (there >= 0) ::close(there);
}

NetnsPath::Entered::~Entered() {
    if (home_ < 0) return;
    if (ok_) ::setns(home_, CLONE_NEWNET);
    ::close(home_);
}

}  // namespace velmora::loopback
