#pragma once
// A network path between two network namespaces of the test's own, in place
// of netem (this kernel has none): a tap device in each, joined by a VDE hub
// and a wirefilter that holds each packet for a delay drawn uniformly from
// delay ± jitter, lets packets overtake, and loses a share. Needs root and
// the vde2 tools; the names are the process's own and go at the end.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "jittery_relay.hpp"

namespace velmora::loopback {

class NetnsPath {
public:
    enum Side { A = 0, B = 1 };

    // Why the path cannot be made on this machine (not root, tools missing); nothing when it can.
    static std::optional<std::string> unavailable();

    explicit NetnsPath(const PathShape& shape);
    ~NetnsPath();
    NetnsPath(const NetnsPath&) = delete;
    NetnsPath& operator=(const NetnsPath&) = delete;

    // Both namespaces, their taps and addresses, the hub and the filter; a
    // text saying what failed, nothing once a packet can cross.
    std::optional<std::string> start();
    const char* address(Side s) const { return s == A ? "10.31.0.1" : "10.31.0.2"; }

    // Puts the calling thread into a side's namespace until the guard goes:
    // sockets made meanwhile stay in it.
    class Entered {
    public:
        Entered(const NetnsPath& path, Side s);
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;
        bool ok() const { return ok_; }

    private:
        int home_ = -1;
        bool ok_ = false;
    };

private:
    void stop();
    std::string name(Side s) const;

    PathShape shape_;
    std::string tag_, dir_;
    bool made_[2] = {false, false};
    struct Child {
        pid_t pid = -1;
        int stdin_fd = -1;  // held open: both tools end their console at its end
    };
    Child hub_, filter_;
};

}  // namespace velmora::loopback
