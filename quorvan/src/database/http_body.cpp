/*
 * Appends curl's chunks to the caller's sink; a return of 0 for a non-empty chunk makes curl
 * abort.
 */
#include "database/http_body.hpp"

namespace quorvan {

std::size_t write_http_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<HttpBodySink*>(user);
    const std::size_t n = size * count;
    if (n > sink.limit - sink.body.size()) {
        sink.too_long = true;
        return 0;
    }
    sink.body.append(data, n);
    return n;
}

}  // namespace quorvan
