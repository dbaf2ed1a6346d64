#pragma once
// Outside software as a test or benchmark starts it: a child process on
// pipes, and a virtual null-modem pair (socat) between it and the program.
// Header and source are also built straight into benchmarks.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct PipedChild {
    pid_t pid = -1;
    int in = -1;   // its standard input, with `with_input`
    int out = -1;  // its standard output and error together
};

// Starts argv[0] from PATH with this process's environment.
PipedChild start_piped(const std::vector<std::string>& args, bool with_input = false);
// Appends what the child wrote so far without waiting; true once it has ended.
bool read_available(const PipedChild& child, std::string& out);
// Sends `signal` (none once it ended), waits for it and closes its pipes.
void end_piped(PipedChild& child, int signal);

// Two linked pseudo-terminals: `ours` for the program, `theirs` for the
// outside software; `up` once both names exist.
struct NullModem {
    NullModem();
    ~NullModem();
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;
    // The pair goes away, as when the outside software that made it exits.
    void pull();
    // A new pair under the same two names; true once both exist.
    bool replug();
    std::filesystem::path dir;
    std::string ours, theirs;
    PipedChild socat;
    bool up = false;
};

}  // namespace testsupport
