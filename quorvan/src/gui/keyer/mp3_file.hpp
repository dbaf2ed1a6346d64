#pragma once
// MP3 files through libmpg123: the format is found by content, the decoder is
// quiet, samples come out as 32-bit floats at the file's own rate.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quorvan {

enum class Mp3Failure { OpenFile, Decode };
struct Mp3Error {
    Mp3Failure what;
    std::string text;  // the file system's or the decoder's
};

class Mp3Decoder {
public:
    // The file opened and its first frame read.
    static std::variant<std::unique_ptr<Mp3Decoder>, Mp3Error> open(const std::string& path);
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    long rate() const { return rate_; }
    int channels() const { return channels_; }
    // Up to `count` interleaved samples; fewer only at the end of the file or
    // on a decoding error.
    std::size_t read(float* out, std::size_t count);
    // The whole length in seconds, scanning the file first; none when the
    // decoder cannot tell.
    std::optional<double> length_seconds();

private:
    Mp3Decoder() = default;
    void* handle_ = nullptr;  // mpg123_handle
    int fd_ = -1;
    long rate_ = 0;
    int channels_ = 0;
    bool ended_ = false;
};

// A file's length as the decoder gives it: an error when the file cannot be
// opened or decoded, none when the decoder does not know the length.
std::variant<std::optional<float>, Mp3Error> mp3_length_seconds(const std::string& path);

}  // namespace quorvan
