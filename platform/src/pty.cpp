#include "platform/pty.hpp"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace platform {

PtyPair::PtyPair(PtyPair&& o) noexcept : master_fd(o.master_fd), slave_name(std::move(o.slave_name)) {
    o.master_fd = -1;
}
PtyPair& PtyPair::operator=(PtyPair&& o) noexcept {
    if (this != &o) {
        close_master();
        master_fd = o.master_fd;
        slave_name = std::move(o.slave_name);
        o.master_fd = -1;
    }
    return *this;
}
PtyPair::~PtyPair() { close_master(); }
void PtyPair::close_master() {
    if (master_fd >= 0) ::close(master_fd);
    master_fd = -1;
}

PtyPair open_pty_pair() {
    int master = -1, slave = -1;
    char name[256] = {};
    termios tio{};
    cfmakeraw(&tio);
    if (openpty(&master, &slave, name, &tio, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    // Keep the slave closed so the program under test is its only user; the
    // master stays valid because the pty is not torn down until both ends close.
    ::close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    PtyPair p;
    p.master_fd = master;
    p.slave_name = name;
    return p;
}

}  // namespace platform
