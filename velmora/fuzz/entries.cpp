/*
 * Feeds raw bytes to the configuration and datagram parsers and checks that whatever they accept
 * survives being written out and parsed again. Input that a parser refuses is a normal result and
 * returns quietly.
 */
#include "entries.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/voice_packet.hpp"
#include "main/voip_config.hpp"

namespace velmora::fuzz {
namespace {

// Aborts by hand instead of using assert, so the checks still run in a build with NDEBUG.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

void voip_config(Bytes input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const auto parsed = parse_voip_config(text);
    if (!parsed) return;
    // What was read is written back in the file's own form and reads the same.
    const auto again = parse_voip_config(serialize_voip_config(*parsed));
    check(again.has_value() && *again == *parsed, "a loaded configuration survives a save");
}

void voice_packet(Bytes input) {
    const auto packet = decode_packet(input);
    if (!packet) return;
    // Audio packets alone get the size check; each accepted packet goes on to the round trip.
    if (const auto* audio = std::get_if<AudioPacket>(&*packet))
        check(audio->opus_data.size() <= input.size(), "no allocation beyond the datagram");
    const auto again = decode_packet(encode_packet(*packet));
    check(again.has_value() && *again == *packet, "decode(encode(p)) gives p");
}

}  // namespace velmora::fuzz
