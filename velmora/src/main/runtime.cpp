/*
 * A work guard keeps the I/O thread running while idle; stop() may be repeated.
 */
#include "runtime.hpp"

namespace velmora {

Runtime::Runtime() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    work_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace velmora
