// Frame scanner and reply parser over the byte stream an IC-7300 produces with
// the scope streaming: echoes of our polls, their replies, acknowledgements,
// transceive reports and full sweeps, cut into reads as a port delivers them.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "comm/civ_codec.hpp"
#include "comm/reply_parser.hpp"

namespace {

using namespace quorvan;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kRadio = 0x94;

void append(Bytes& out, const Bytes& frame) { out.insert(out.end(), frame.begin(), frame.end()); }

// A request as we write it (and the line echoes back), then the radio's reply.
void exchange(Bytes& out, const Bytes& request, const Bytes& reply_data) {
    Bytes echo{0xFE, 0xFE, kRadio, 0xE0};
    echo.insert(echo.end(), request.begin(), request.end());
    echo.push_back(0xFD);
    append(out, echo);
    Bytes reply{0xFE, 0xFE, 0xE0, kRadio};
    reply.insert(reply.end(), request.begin(), request.end());
    reply.insert(reply.end(), reply_data.begin(), reply_data.end());
    reply.push_back(0xFD);
    append(out, reply);
}

void sweep(Bytes& out, std::uint8_t level) {
    Bytes first{0xFE, 0xFE, 0xE0, kRadio, 0x27, 0x00, 0x00, 0x01, 0x11, 0x00};
    for (auto b : frequency_to_bcd(14'074'000)) first.push_back(b);
    for (auto b : frequency_to_bcd(50'000)) first.push_back(b);
    first.push_back(0x00);
    first.push_back(0xFD);
    append(out, first);
    for (std::uint8_t d : {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x11}) {
        Bytes div{0xFE, 0xFE, 0xE0, kRadio, 0x27, 0x00, 0x00, d, 0x11};
        for (int i = 0; i < 50; ++i) div.push_back(static_cast<std::uint8_t>((level + i * 7) % 0xA0));
        div.push_back(0xFD);
        append(out, div);
    }
}

Bytes recorded_stream() {
    const std::vector<std::pair<Bytes, Bytes>> read_cycle = {
        {{0x03}, {0x00, 0x40, 0x07, 0x14, 0x00}}, {{0x04}, {0x01, 0x01}}, {{0x07}, {}}, {{0x0F}, {}},
        {{0x14, 0x01}, {0x01, 0x28}}, {{0x14, 0x02}, {0x02, 0x55}}, {{0x14, 0x03}, {0x00, 0x00}},
        {{0x14, 0x0A}, {0x01, 0x28}}, {{0x14, 0x0B}, {0x00, 0x50}}, {{0x14, 0x0E}, {0x00, 0x00}},
        {{0x14, 0x15}, {0x01, 0x28}}, {{0x16, 0x02}, {0x01}}, {{0x11}, {}}, {{0x16, 0x12}, {0x02}},
        {{0x1C, 0x01}, {0x00}}, {{0x1A, 0x05, 0x00, 0x60}, {0x01, 0x28}}, {{0x1A, 0x05, 0x00, 0x65}, {0x01, 0x28}},
        {{0x16, 0x22}, {0x00}}, {{0x16, 0x40}, {0x01}}, {{0x14, 0x12}, {0x00, 0x50}}, {{0x14, 0x06}, {0x00, 0x80}},
        {{0x27, 0x15}, {0x00, 0x00, 0x00, 0x05, 0x00, 0x00}},
    };
    Bytes out;
    std::uint8_t level = 0;
    for (const auto& [request, reply] : read_cycle) {
        // Between two read-cycle polls in scope mode: six meter polls, two
        // transmit-state polls and about four sweeps.
        for (int m = 0; m < 6; ++m) exchange(out, {0x15, static_cast<std::uint8_t>(m % 2 ? 0x02 : 0x01)}, {0x00, 0x42});
        for (int t = 0; t < 2; ++t) exchange(out, {0x1C, 0x00}, {0x00});
        for (int s = 0; s < 4; ++s) sweep(out, level++);
        exchange(out, request, reply);
    }
    // A turn of the tuning knob: our sets, their acknowledgements and the
    // radio's own transceive reports.
    for (std::uint64_t hz = 14'074'000; hz < 14'074'000 + 20 * 10; hz += 10) {
        const auto bcd = frequency_to_bcd(hz);
        Bytes set{0xFE, 0xFE, kRadio, 0xE0, 0x05};
        set.insert(set.end(), bcd.begin(), bcd.end());
        set.push_back(0xFD);
        append(out, set);
        append(out, {0xFE, 0xFE, 0xE0, kRadio, 0xFB, 0xFD});
        Bytes report{0xFE, 0xFE, 0x00, kRadio, 0x00};
        report.insert(report.end(), bcd.begin(), bcd.end());
        report.push_back(0xFD);
        append(out, report);
    }
    return out;
}

// Arg: bytes per read (a 1 ms read at 115200 Bd brings about 12).
void BM_ScanAndParse(benchmark::State& st) {
    const Bytes stream = recorded_stream();
    const auto chunk = static_cast<std::size_t>(st.range(0));
    EngineState engine;
    engine.civ_address = kRadio;
    engine.radio_active = true;
    Bytes buffer;
    Bytes frame;
    std::size_t events = 0;
    const auto now = platform::SteadyTime{};
    for (auto _ : st) {
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const auto end = stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + chunk));
            buffer.insert(buffer.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), end);
            for (;;) {
                const ScanStep step = extract_civ_frame(buffer, kRadio, frame);
                if (step == ScanStep::NeedMore) break;
                if (step != ScanStep::Accepted) continue;
                if (auto ev = parse_reply(frame, engine, now)) {
                    ++events;
                    benchmark::DoNotOptimize(ev);
                }
            }
        }
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * stream.size()));
    st.counters["stream_bytes"] = static_cast<double>(stream.size());
    st.counters["events_per_pass"] = static_cast<double>(events) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_ScanAndParse)->Arg(12)->Arg(256)->Arg(1024);

}  // namespace
