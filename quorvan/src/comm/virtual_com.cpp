#include "comm/virtual_com.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "comm/civ_codec.hpp"
#include "database/eibi_search.hpp"  // trim_unicode_space
#include "platform/thread_priority.hpp"

namespace quorvan {
namespace {

constexpr std::uint8_t kPreamble = 0xFE;
constexpr std::uint8_t kEnd = 0xFD;
constexpr std::uint8_t kAck = 0xFB;
constexpr std::uint8_t kNak = 0xFA;
constexpr std::size_t kBufferLimit = 1024;

std::vector<std::uint8_t> short_reply(std::uint8_t addr, std::uint8_t code) {
    return {kPreamble, kPreamble, kControllerAddress, addr, code, kEnd};
}

std::vector<std::uint8_t> frequency_reply(std::uint8_t addr, std::initializer_list<std::uint8_t> head,
                                          std::uint64_t hz) {
    std::vector<std::uint8_t> r{kPreamble, kPreamble, kControllerAddress, addr};
    r.insert(r.end(), head);
    const auto bcd = frequency_to_bcd(hz);
    r.insert(r.end(), bcd.begin(), bcd.end());
    r.push_back(kEnd);
    return r;
}

// A frequency set: passed on when the radio can take it, refused otherwise.
ProxyAnswer frequency_set(std::span<const std::uint8_t, 5> bcd, std::uint8_t addr) {
    const std::uint64_t hz = bcd_to_frequency(bcd);
    if (hz < kBottomFrequencyHz || hz > top_frequency_for_address(addr)) return {short_reply(addr, kNak), {}};
    return {short_reply(addr, kAck), RadioCommand::set_frequency(hz)};
}

}  // namespace

std::vector<std::string> split_port_list(std::string_view text) {
    std::vector<std::string> names;
    while (true) {
        const auto sep = text.find_first_of(";,");
        const auto piece = trim_unicode_space(text.substr(0, sep));
        if (!piece.empty()) names.emplace_back(piece);
        if (sep == std::string_view::npos) break;
        text.remove_prefix(sep + 1);
    }
    return names;
}

void apply_proxy_event(ProxyCache& cache, const RadioEvent& event) {
    if (event.tag == RadioEvent::Tag::Frequency) {
        cache.frequency = event.frequency;
    } else if (event.tag == RadioEvent::Tag::Mode) {
        cache.mode = event.mode;
        cache.filter = event.filter;
        cache.data_mode = event.on;
    }
}

std::optional<ProxyAnswer> answer_proxy_frame(std::span<const std::uint8_t> f, std::uint8_t addr,
                                              const ProxyCache& cache) {
    if (f.size() < 6 || f[2] != addr || f[3] != kControllerAddress) return std::nullopt;
    const std::uint8_t command = f[4];
    const std::size_t n = f.size();
    switch (command) {
        case 0x03:
            return ProxyAnswer{frequency_reply(addr, {0x03}, cache.frequency), {}};
        case 0x04:
            // The data flag has its own command (1A 06); software expects the plain form here.
            return ProxyAnswer{{kPreamble, kPreamble, kControllerAddress, addr, 0x04, cache.mode, cache.filter, kEnd},
                               {}};
        case 0x05:
            if (n >= 11) return frequency_set(f.subspan<5, 5>(), addr);
            break;
        case 0x1C:
            if (n >= 8 && f[5] == 0x00)
                return ProxyAnswer{short_reply(addr, kAck),
                                   RadioCommand::with_switch(RadioCommand::Tag::SetPtt, f[6] == 0x01)};
            break;
        case 0x25:  // selected VFO's frequency
            if (f[5] == 0x00 && n == 7) return ProxyAnswer{frequency_reply(addr, {0x25, 0x00}, cache.frequency), {}};
            if (f[5] == 0x00 && n >= 12) return frequency_set(f.subspan<6, 5>(), addr);
            break;
        case 0x26:  // selected VFO's mode
            if (f[5] == 0x00 && n == 7)
                return ProxyAnswer{{kPreamble, kPreamble, kControllerAddress, addr, 0x26, 0x00, cache.mode,
                                    static_cast<std::uint8_t>(cache.data_mode ? 1 : 0), cache.filter, kEnd},
                                   {}};
            break;
        default:
            break;
    }
    return ProxyAnswer{short_reply(addr, kAck), {}};
}

std::vector<ProxyAnswer> answer_proxy_buffer(std::vector<std::uint8_t>& buffer, std::uint8_t addr,
                                             const ProxyCache& cache) {
    std::vector<ProxyAnswer> answers;
    const std::uint8_t pair[] = {kPreamble, kPreamble};
    while (buffer.size() >= 2) {
        const auto start = std::search(buffer.begin(), buffer.end(), std::begin(pair), std::end(pair));
        if (start == buffer.end()) {
            // No frame can start here; the last byte may be half a preamble.
            if (buffer.size() > kBufferLimit) buffer.erase(buffer.begin(), buffer.end() - 1);
            break;
        }
        const auto end = std::find(start + 2, buffer.end(), kEnd);
        if (end == buffer.end()) {
            if (buffer.size() > kBufferLimit) buffer.erase(buffer.begin(), start + 1);
            break;
        }
        const std::span<const std::uint8_t> frame(&*start, static_cast<std::size_t>(end - start) + 1);
        if (auto a = answer_proxy_frame(frame, addr, cache)) answers.push_back(std::move(*a));
        buffer.erase(buffer.begin(), end + 1);
    }
    return answers;
}

void run_virtual_com_proxy(platform::SerialPort port, platform::Sender<RadioCommand> command_sender,
                           platform::Receiver<RadioEvent> event_receiver, StopFlag stop_flag,
                           std::uint8_t civ_address, LinkToken lifetime) {
    platform::raise_thread_priority();
    {
        // Everything the thread holds lives here, so it is gone before `lifetime` is.
        platform::SerialPort own_port = std::move(port);
        platform::Sender<RadioCommand> commands = std::move(command_sender);
        platform::Receiver<RadioEvent> events = std::move(event_receiver);
        ProxyCache cache;
        std::vector<std::uint8_t> buffer;
        std::uint8_t chunk[1024];
        while (!stop_requested(stop_flag)) {
            RadioEvent ev;
            while (events.try_recv(ev) == platform::RecvStatus::Value) apply_proxy_event(cache, ev);

            const auto r = own_port.read(chunk, 10);
            if (r.status == platform::ReadStatus::Error) break;
            if (r.status == platform::ReadStatus::Data) buffer.insert(buffer.end(), chunk, chunk + r.count);

            for (auto& a : answer_proxy_buffer(buffer, civ_address, cache)) {
                if (a.command) commands.send(*a.command);
                own_port.write(a.reply);  // outside software asks again if it missed it
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    lifetime.reset();
}

std::optional<std::string> spawn_proxy_port_thread(const std::string& port_name, std::uint32_t baud_rate,
                                                   std::uint8_t civ_address,
                                                   platform::Sender<RadioCommand> command_sender,
                                                   platform::Receiver<RadioEvent> event_receiver,
                                                   StopFlag stop_flag, LinkToken lifetime) {
    std::string error;
    auto port = platform::SerialPort::open(port_name, baud_rate, &error);
    if (!port) return "Erreur d'ouverture du port proxy virtuel " + port_name + ": " + error;
    std::thread(run_virtual_com_proxy, std::move(*port), std::move(command_sender), std::move(event_receiver),
                std::move(stop_flag), civ_address, std::move(lifetime))
        .detach();
    return std::nullopt;
}

std::vector<platform::Sender<RadioEvent>> spawn_proxy_ports(const LinkParams& params, const LinkToken& lifetime) {
    std::vector<platform::Sender<RadioEvent>> senders;
    if (!params.proxy_ports) return senders;
    for (const std::string& name : split_port_list(*params.proxy_ports)) {
        auto [tx, rx] = platform::make_channel<RadioEvent>();
        senders.push_back(std::move(tx));
        (void)spawn_proxy_port_thread(name, params.baud_rate, params.civ_address, params.proxy_command_sender,
                                      std::move(rx), params.stop_flag, lifetime);
    }
    return senders;
}

}  // namespace quorvan
