#pragma once
// A pseudo-terminal pair stands in for a null-modem cable: one program opens the
// named end, the other side holds the master.
#include <string>

namespace platform {

struct PtyPair {
    int master_fd = -1;      // raw mode, non-blocking
    std::string slave_name;  // e.g. /dev/pts/7
    PtyPair() = default;
    PtyPair(PtyPair&& o) noexcept;
    PtyPair& operator=(PtyPair&& o) noexcept;
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair();
    void close_master();
};

// Throws std::system_error when no pseudo-terminal can be had.
PtyPair open_pty_pair();

}  // namespace platform
