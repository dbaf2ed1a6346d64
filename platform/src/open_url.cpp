#include "platform/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

bool kept_in_path(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Undoes what posix_spawnattr_init leaves us with if a step fails half way.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actions_ok = false;
    bool attr_ok = false;
    SpawnSetup() {
        actions_ok = posix_spawn_file_actions_init(&actions) == 0;
        attr_ok = posix_spawnattr_init(&attr) == 0;
    }
    ~SpawnSetup() {
        if (actions_ok) posix_spawn_file_actions_destroy(&actions);
        if (attr_ok) posix_spawnattr_destroy(&attr);
    }
};

// Waits for the launchers open_url starts, so that none stays a zombie. One
// thread for the process, started with the first launcher and joined as the
// program ends; a launcher still running then is left to init.
class Reaper {
public:
    Reaper() = default;
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;
    ~Reaper() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void add(pid_t pid) {
        std::lock_guard lock(mutex_);
        pids_.push_back(pid);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread: the child stays a zombie until we end.
            }
        }
        wake_.notify_all();
    }

private:
    void run() {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex_);
        while (!ending_) {
            std::erase_if(pids_, [](pid_t pid) {
                int status = 0;
                const pid_t r = waitpid(pid, &status, WNOHANG);
                return r == pid || (r < 0 && errno != EINTR);
            });
            // A launcher usually hands over to the browser within a second.
            if (pids_.empty())
                wake_.wait(lock, [this] { return ending_ || !pids_.empty(); });
            else
                wake_.wait_for(lock, 100ms, [this] { return ending_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<pid_t> pids_;
    bool ending_ = false;
    std::thread thread_;
};

Reaper& reaper() {
    static Reaper r;
    return r;
}

}  // namespace

std::string percent_encode_path(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept_in_path(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

std::string file_url(const std::filesystem::path& path) {
    std::filesystem::path absolute = path;
    if (!absolute.is_absolute()) {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (ec || cwd.empty()) return {};
        absolute = cwd / path;
    }
    return "file://" + percent_encode_path(absolute.native());
}

bool open_url(const std::string& url) {
    // xdg-open reads a leading "-" as one of its own options.
    if (url.empty() || url.front() == '-') return false;
    SpawnSetup setup;
    if (!setup.actions_ok || !setup.attr_ok) return false;
    // A browser that inherits our sockets would keep their ports busy.
    if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0) return false;
    // Its own session and ordinary signal handling, whatever we ignore or block.
    sigset_t defaults;
    sigset_t empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setsigmask(&setup.attr, &empty);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    char program[] = "xdg-open";
    std::string argument = url;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program, &setup.actions, &setup.attr, argv, environ) != 0) return false;
    // Reaped aside: the caller never waits for the browser.
    reaper().add(pid);
    return true;
}

}  // namespace platform
