#pragma once
// The node's asynchronous runtime: one I/O thread that carries the receive and
// keep-alive tasks and the sends. It sleeps in the reactor until a datagram, a
// timer or a posted handler wakes it.
// A standard header before Asio's: its choice of aligned allocation depends on
// the library configuration being seen first, and must agree in every file.
#include <cstddef>

#include <asio.hpp>
#include <thread>

namespace velmora {

class Runtime {
public:
    using executor_type = asio::io_context::executor_type;

    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    executor_type get_executor() noexcept { return io_.get_executor(); }
    // Stops the thread and joins it; handlers not yet run stay queued until
    // the runtime goes, so objects bound to it can be dropped first.
    void stop();

private:
    asio::io_context io_;
    asio::executor_work_guard<executor_type> work_;
    std::thread thread_;
};

}  // namespace velmora
