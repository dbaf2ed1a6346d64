/*
 * Opens an MP3 through libmpg123, fixes one float output format for it, and then either reads
 * samples or reports the length. Opening has to succeed first, as it sets the rate and channel
 * count that its users rely on. A decoder that fails halfway through opening is released by its
 * destructor, which copes with whatever part was set up.
 */
#include "gui/keyer/mp3_file.hpp"

#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/os_error.hpp"

namespace quorvan {

namespace {

mpg123_handle* as_handle(void* h) { return static_cast<mpg123_handle*>(h); }

std::string decoder_text(mpg123_handle* h, int code) {
    // MPG123_ERR is a general code whose real cause is kept in the handle; other codes have a text
    // of their own.
    if (h && code == MPG123_ERR) return mpg123_strerror(h);
    return mpg123_plain_strerror(code);
}

}  // namespace

std::variant<std::unique_ptr<Mp3Decoder>, Mp3Error> Mp3Decoder::open(const std::string& path) {
    std::unique_ptr<Mp3Decoder> d(new Mp3Decoder);
    d->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (d->fd_ < 0) return Mp3Error{Mp3Failure::OpenFile, platform::os_error_text(errno)};
    int code = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &code);
    if (!h) return Mp3Error{Mp3Failure::Decode, decoder_text(nullptr, code)};
    d->handle_ = h;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0);
    // Float output at every rate the decoder offers: no resampling here.
    mpg123_format_none(h);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if ((code = mpg123_open_fd(h, d->fd_)) != MPG123_OK) return Mp3Error{Mp3Failure::Decode, decoder_text(h, code)};
    int encoding = 0;
    if ((code = mpg123_getformat(h, &d->rate_, &d->channels_, &encoding)) != MPG123_OK)
        return Mp3Error{Mp3Failure::Decode, decoder_text(h, code)};
    if (d->rate_ <= 0 || d->channels_ < 1 || d->channels_ > 2 || encoding != MPG123_ENC_FLOAT_32)
        return Mp3Error{Mp3Failure::Decode, mpg123_plain_strerror(MPG123_BAD_OUTFORMAT)};
    // Now that the first frame has given the format, it becomes the only one allowed, so that
    // later samples keep matching rate_ and channels_.
    mpg123_format_none(h);
    mpg123_format(h, d->rate_, d->channels_, MPG123_ENC_FLOAT_32);
    return d;
}

Mp3Decoder::~Mp3Decoder() {
    if (handle_) {
        mpg123_close(as_handle(handle_));
        mpg123_delete(as_handle(handle_));
    }
    // mpg123_close leaves a descriptor passed to mpg123_open_fd open, so it is closed here, once
    // the decoder has let go of it.
    if (fd_ >= 0) ::close(fd_);
}

std::size_t Mp3Decoder::read(float* out, std::size_t count) {
    std::size_t got = 0;
    while (!ended_ && got < count) {
        std::size_t done = 0;
        const int code = mpg123_read(as_handle(handle_), out + got, (count - got) * sizeof(float), &done);
        // `done` counts bytes: 4096 of them are 1024 samples. They are added before the code is
        // examined, since a call that ends the stream can still deliver some.
        got += done / sizeof(float);
        if (code == MPG123_NEW_FORMAT) continue;  // the first frame's, already taken
        if (code != MPG123_OK) ended_ = true;      // MPG123_DONE or a broken stream
    }
    return got;
}

std::optional<double> Mp3Decoder::length_seconds() {
    mpg123_handle* h = as_handle(handle_);
    // Untagged files are only known once scanned.
    if (mpg123_scan(h) != MPG123_OK) return std::nullopt;
    const off_t samples = mpg123_length(h);
    // The length counts samples per channel, so 441000 at 44100 Hz is 10 s in mono and stereo
    // alike.
    if (samples < 0 || rate_ <= 0) return std::nullopt;
    return static_cast<double>(samples) / static_cast<double>(rate_);
}

std::variant<std::optional<float>, Mp3Error> mp3_length_seconds(const std::string& path) {
    auto opened = Mp3Decoder::open(path);
    if (auto* e = std::get_if<Mp3Error>(&opened)) return *e;
    auto seconds = std::get<std::unique_ptr<Mp3Decoder>>(opened)->length_seconds();
    // An empty optional is a success without a known length, distinct from Mp3Error.
    if (!seconds) return std::optional<float>{};
    return std::optional<float>{static_cast<float>(*seconds)};
}

}  // namespace quorvan
