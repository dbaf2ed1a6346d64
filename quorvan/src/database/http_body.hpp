#pragma once
// A response body held in memory up to a limit: curl's write callback.
#include <cstddef>
#include <string>

namespace quorvan {

struct HttpBodySink {
    std::string body;
    std::size_t limit = 0;
    bool too_long = false;
};

// The size option of curl misses chunked and compressed bodies: the limit is
// kept here on the decoded bytes as well. `user` is an HttpBodySink; past the
// limit the transfer is aborted.
std::size_t write_http_body(char* data, std::size_t size, std::size_t count, void* user);

}  // namespace quorvan
