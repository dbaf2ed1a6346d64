#include "comm/virtual_com.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <utility>

#include "comm/civ_codec.hpp"
#include "comm/civ_frame.hpp"
#include "comm/command_encoding.hpp"
#include "comm/connection.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"
#include "platform/thread_priority.hpp"
#include "platform/wait_ready.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Body = std::span<const std::uint8_t>;  // what follows FE FE a E0, FD excluded
using Cmd = RadioCommand::Tag;

using civ::kExtended;
using civ::kMeter;
using civ::kReadFrequency;
using civ::kReadMode;
using civ::kSetFrequency;
using civ::kSetMode;
using civ::kVfoFrequency;
using civ::kVfoMode;
constexpr std::uint8_t kDataMode = civ::kDataModeSub;

// A set passed on is answered at once; an answer from the cache after it
// waits until the radio has taken the set, at most this long (outside
// software gives up after a second).
constexpr auto kConfirmWait = 500ms;
// How often an idle port looks at the stop flag.
constexpr auto kStopCheck = 20ms;

Bytes answer_of(std::uint8_t addr, std::initializer_list<std::uint8_t> head, Body data = {}) {
    Bytes r{kCivPreamble, kCivPreamble, kControllerAddress, addr};
    r.insert(r.end(), head);
    r.insert(r.end(), data.begin(), data.end());
    r.push_back(kCivEnd);
    return r;
}

ProxyAnswer only(std::uint8_t addr, std::uint8_t code) { return {answer_of(addr, {code}), {}}; }

ProxyAnswer passed_on(std::uint8_t addr, std::vector<RadioCommand> commands) {
    for (RadioCommand& c : commands) c = c.from_virtual_port();
    return {answer_of(addr, {kCivOk}), std::move(commands)};
}

Bytes body_of(const Bytes& frame) { return {frame.begin() + 4, frame.end() - 1}; }

// The bytes a command writes after FE FE a E0; the radio's reply of the same
// value has the same bytes.
Bytes command_body(const RadioCommand& cmd) {
    EngineState scratch;
    const auto writes = encode_command(cmd, scratch);
    return writes.size() == 1 ? body_of(writes[0].bytes) : Bytes{};
}

RadioCommand value_command(const ValueReport& r, std::uint8_t v) {
    return r.is_switch ? RadioCommand::with_switch(r.command, v != 0) : RadioCommand::with_value(r.command, v);
}

// A value's read is its set without the value: the bytes in which the sets of
// the lowest and of the highest value agree.
struct ValueShape {
    const ValueReport* report;
    Bytes selector;
    std::size_t value_size;
};

const std::vector<ValueShape>& value_shapes() {
    static const std::vector<ValueShape> shapes = [] {
        std::vector<ValueShape> out;
        for (const ValueReport& r : value_reports()) {
            const Bytes low = command_body(value_command(r, 0));
            const Bytes high = command_body(value_command(r, 0xFF));
            const auto differ = std::mismatch(low.begin(), low.end(), high.begin(), high.end()).first;
            Bytes selector(low.begin(), differ);
            const std::size_t value_size = low.size() - selector.size();
            out.push_back({&r, std::move(selector), value_size});
        }
        return out;
    }();
    return shapes;
}

// The value of a set frame of this shape; none for a value the command cannot carry.
std::optional<std::uint8_t> value_of(const ValueShape& s, Body b) {
    const Body value = b.subspan(s.selector.size());
    if (s.report->is_switch) {
        for (const std::uint8_t v : {0, 1}) {
            const Bytes encoded = command_body(value_command(*s.report, v));
            if (std::equal(b.begin(), b.end(), encoded.begin(), encoded.end())) return v;
        }
        return std::nullopt;
    }
    if (s.value_size == 2) return bcd_to_level(value);
    return value[0];
}

std::optional<ProxyAnswer> answer_value(Body b, std::uint8_t addr, const ProxyCache& cache) {
    for (const ValueShape& s : value_shapes()) {
        if (b.size() < s.selector.size() || !std::equal(s.selector.begin(), s.selector.end(), b.begin())) continue;
        if (b.size() == s.selector.size()) {
            const auto& cached = cache.values[static_cast<std::size_t>(s.report->event)];
            if (!cached) return only(addr, kCivNg);
            const Bytes body = command_body(value_command(*s.report, *cached));
            return ProxyAnswer{answer_of(addr, {}, body), {}};
        }
        if (b.size() != s.selector.size() + s.value_size) continue;
        if (const auto v = value_of(s, b)) return passed_on(addr, {value_command(*s.report, *v)});
        return std::nullopt;
    }
    return std::nullopt;
}

// VFO select, exchange and equalize carry no value: their frames are fixed.
std::optional<ProxyAnswer> answer_vfo_command(Body b, std::uint8_t addr) {
    static const RadioCommand kVfoCommands[] = {
        RadioCommand::with_value(Cmd::SelectVfo, 0), RadioCommand::with_value(Cmd::SelectVfo, 1),
        RadioCommand::plain(Cmd::ExchangeVfo), RadioCommand::plain(Cmd::EqualizeVfo)};
    for (const RadioCommand& c : kVfoCommands) {
        const Bytes encoded = command_body(c);
        if (std::equal(b.begin(), b.end(), encoded.begin(), encoded.end())) return passed_on(addr, {c});
    }
    return std::nullopt;
}

const RadioKnowledge::Vfo& vfo_of(const ProxyCache& cache, std::uint8_t which) {
    return cache.radio.vfos[which == 0 ? cache.radio.active : 1 - cache.radio.active];
}

std::optional<ProxyAnswer> frequency_read(std::uint8_t addr, std::initializer_list<std::uint8_t> head,
                                          const RadioKnowledge::Vfo& vfo) {
    if (!vfo.frequency) return only(addr, kCivNg);
    const auto bcd = frequency_to_bcd(*vfo.frequency);
    return ProxyAnswer{answer_of(addr, head, bcd), {}};
}

// A frequency set: passed on when it is one and the radio can take it, refused otherwise.
ProxyAnswer frequency_set(Body bcd, std::uint8_t addr) {
    if (!is_bcd(bcd.first<5>())) return only(addr, kCivNg);
    const std::uint64_t hz = bcd_to_frequency(bcd.first<5>());
    if (hz < kBottomFrequencyHz || hz > top_frequency_for_address(addr)) return only(addr, kCivNg);
    return passed_on(addr, {RadioCommand::set_frequency(hz)});
}

// A mode set with the filter and data flag the frame gives, the VFO's own otherwise.
std::optional<ProxyAnswer> mode_set(std::uint8_t addr, const RadioKnowledge::Vfo& vfo, std::uint8_t mode,
                                    std::optional<std::uint8_t> filter, std::optional<std::uint8_t> data) {
    const std::uint8_t f = filter.value_or(vfo.mode ? vfo.mode->filter : 1);
    const auto m = operating_mode_from_byte(mode);
    if (!m || f < 1 || f > 3 || data.value_or(0) > 3) return only(addr, kCivNg);
    std::vector<RadioCommand> commands{RadioCommand::set_mode(*m, f)};
    if (data) commands.push_back(RadioCommand::with_switch(Cmd::SetDataMode, *data != 0));
    return passed_on(addr, std::move(commands));
}

std::optional<ProxyAnswer> answer_body(Body b, std::uint8_t addr, const ProxyCache& cache) {
    const std::size_t n = b.size();
    const RadioKnowledge::Vfo& current = cache.radio.current();
    const auto mode = current.mode;
    switch (b[0]) {
        case kReadFrequency:
            if (n == 1) return frequency_read(addr, {kReadFrequency}, current);
            break;
        case kReadMode:
            // The data flag has its own command (1A 06); software expects the plain form here.
            if (n == 1) {
                if (!mode) return only(addr, kCivNg);
                return ProxyAnswer{answer_of(addr, {kReadMode, mode->mode, mode->filter}), {}};
            }
            break;
        case kSetFrequency:
            if (n >= 6) return frequency_set(b.subspan(1), addr);
            break;
        case kSetMode:
            if (n >= 2) return mode_set(addr, current, b[1], n >= 3 ? std::optional(b[2]) : std::nullopt, {});
            break;
        case kVfoFrequency:
            if (n == 2 && b[1] <= 1) return frequency_read(addr, {kVfoFrequency, b[1]}, vfo_of(cache, b[1]));
            // The other VFO cannot be set by one command: outside software then selects it itself.
            if (n >= 7 && b[1] == 0x00) return frequency_set(b.subspan(2), addr);
            if (n >= 7 && b[1] == 0x01) return only(addr, kCivNg);
            break;
        case kVfoMode:
            if (n == 2 && b[1] <= 1) {
                const auto& m = vfo_of(cache, b[1]).mode;
                if (!m) return only(addr, kCivNg);
                return ProxyAnswer{
                    answer_of(addr, {kVfoMode, b[1], m->mode, static_cast<std::uint8_t>(m->data), m->filter}), {}};
            }
            if (n >= 3 && b[1] == 0x00)
                return mode_set(addr, current, b[2], n >= 5 ? std::optional(b[4]) : std::nullopt,
                                n >= 4 ? b[3] : static_cast<std::uint8_t>(mode && mode->data));
            if (n >= 3 && b[1] == 0x01) return only(addr, kCivNg);
            break;
        case kExtended:
            if (n == 2 && b[1] == kDataMode) {
                if (!mode) return only(addr, kCivNg);
                return ProxyAnswer{
                    answer_of(addr, {kExtended, kDataMode, static_cast<std::uint8_t>(mode->data), mode->filter}), {}};
            }
            if (n >= 3 && b[1] == kDataMode) {
                if (b[2] > 3) return only(addr, kCivNg);
                return passed_on(addr, {RadioCommand::with_switch(Cmd::SetDataMode, b[2] != 0)});
            }
            break;
        case civ::kPower:
            if (n == 2 && b[1] <= 1) return passed_on(addr, {RadioCommand::with_switch(Cmd::SetPower, b[1] == 1)});
            break;
        case kMeter:
            if (n == 2) {
                const auto& v = b[1] < cache.meters.size() ? cache.meters[b[1]] : std::nullopt;
                if (!v) return only(addr, kCivNg);
                const auto bcd = level_to_bcd(*v);
                return ProxyAnswer{answer_of(addr, {kMeter, b[1]}, bcd), {}};
            }
            break;
        default:
            break;
    }
    if (auto a = answer_value(b, addr, cache)) return a;
    if (auto a = answer_vfo_command(b, addr)) return a;
    // A read the cache cannot answer, and a set no command carries to the
    // radio, are refused: outside software must not believe it was done.
    return only(addr, kCivNg);
}

}  // namespace

std::vector<std::string> split_port_list(std::string_view text) {
    std::vector<std::string> names;
    while (true) {
        const auto sep = text.find_first_of(";,");
        const auto piece = platform::trim_unicode_space(text.substr(0, sep));
        if (!piece.empty()) names.emplace_back(piece);
        if (sep == std::string_view::npos) break;
        text.remove_prefix(sep + 1);
    }
    return names;
}

void apply_proxy_event(ProxyCache& cache, const RadioEvent& event) {
    cache.radio.learn(event);
    if (event.tag == RadioEvent::Tag::Meter) {
        if (event.kind < cache.meters.size()) cache.meters[event.kind] = event.value;
        return;
    }
    for (const ValueReport& r : value_reports())
        if (r.event == event.tag)
            cache.values[static_cast<std::size_t>(event.tag)] =
                r.is_switch ? static_cast<std::uint8_t>(event.on) : event.value;
}

std::optional<ProxyAnswer> answer_proxy_frame(std::span<const std::uint8_t> f, std::uint8_t addr,
                                              const ProxyCache& cache) {
    if (f.size() < 6 || f[2] != addr || f[3] != kControllerAddress) return std::nullopt;
    return answer_body(f.subspan(4, f.size() - 5), addr, cache);
}

std::vector<ProxyAnswer> answer_proxy_buffer(std::vector<std::uint8_t>& buffer, std::uint8_t addr,
                                             const ProxyCache& cache) {
    std::vector<ProxyAnswer> answers;
    std::vector<std::uint8_t> frame;
    while (cut_civ_frame(buffer, frame))
        if (auto a = answer_proxy_frame(frame, addr, cache)) answers.push_back(std::move(*a));
    return answers;
}

bool UnconfirmedSets::holds(platform::SteadyTime now) const { return !sets_.empty() && now < until_; }

void UnconfirmedSets::add(const std::vector<RadioCommand>& passed, platform::SteadyTime now) {
    if (!holds(now)) sets_.clear();
    for (const RadioCommand& c : passed)
        if (has_confirming_event(c)) sets_.push_back({c});
    until_ = now + kConfirmWait;
}

void UnconfirmedSets::confirm(const RadioEvent& ev, const ProxyCache& cache) {
    const auto it = std::find_if(sets_.begin(), sets_.end(),
                                 [&](const Set& s) { return !s.reported && event_confirms(ev, s.command); });
    if (it != sets_.end()) {
        // Earlier sets of the same kind were merged into this one on their way.
        for (auto e = sets_.begin(); e != it; ++e)
            if (e->command.tag == it->command.tag) e->reported = true;
        it->reported = true;
    }
    // A VFO just selected is done once its frequency is known too.
    std::erase_if(sets_, [&](const Set& s) {
        return s.reported && (s.command.tag != Cmd::SelectVfo || cache.radio.current().frequency);
    });
}

void ProxyKeying::passed(const std::vector<RadioCommand>& commands) {
    for (const RadioCommand& c : commands)
        if (c.tag == Cmd::SetPtt) keyed_ = (c.value & 1) != 0;
}

std::optional<RadioCommand> ProxyKeying::release() {
    if (!std::exchange(keyed_, false)) return std::nullopt;
    return RadioCommand::with_switch(Cmd::SetPtt, false).from_virtual_port();
}

namespace {

// What the port knew of the VFO not selected no longer holds after these.
void forget_other_vfo(ProxyCache& cache, const RadioCommand& c) {
    if (c.tag == Cmd::ExchangeVfo || c.tag == Cmd::EqualizeVfo) cache.radio.vfos[1 - cache.radio.active] = {};
}

// Sleeps until the port (none when -1) has bytes or hung up, a report arrives
// or `timeout` passes.
void wait_for_port_or_event(int port_fd, const platform::ChannelNotice& wake, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{port_fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    const nfds_t count = wake.fd() >= 0 ? 2 : 1;
    // Without a wake descriptor the reports are looked at every few milliseconds.
    const int ms = static_cast<int>(count == 2 ? timeout.count() : std::min<long>(timeout.count(), 5));
    if (::poll(fds, count, std::max(ms, 0)) > 0 && count == 2 && (fds[1].revents & POLLIN)) wake.clear();
}

}  // namespace

void run_virtual_com_proxy(platform::SerialPort port, std::uint32_t baud_rate,
                           platform::Sender<RadioCommand> command_sender,
                           platform::Receiver<RadioEvent> event_receiver, StopFlag stop_flag,
                           std::uint8_t civ_address, LinkToken lifetime, platform::Clock& clock) {
    platform::raise_thread_priority();
    {
        // Everything the thread holds lives here, so it is gone before `lifetime` is.
        const std::string name = port.name();
        std::optional<platform::SerialPort> own_port = std::move(port);
        platform::Sender<RadioCommand> commands = std::move(command_sender);
        platform::Receiver<RadioEvent> events = std::move(event_receiver);
        // Wakes the thread when the link sends it a report.
        const platform::ChannelNotice wake(events);
        ProxyCache cache;
        UnconfirmedSets unconfirmed;
        ProxyKeying keying;
        std::vector<std::uint8_t> buffer;
        std::vector<std::uint8_t> frame;
        bool waiting = false;  // `frame` waits for the radio to take the sets before it
        platform::SteadyTime last_open_attempt = clock.now();
        std::uint8_t chunk[1024];
        while (!stop_requested(stop_flag)) {
            RadioEvent ev;
            while (events.try_recv(ev) == platform::RecvStatus::Value) {
                apply_proxy_event(cache, ev);
                unconfirmed.confirm(ev, cache);
            }

            auto now = clock.now();
            if (!own_port) {
                // The software may come back with a new pair under the same name.
                if (platform::elapsed_since(now, last_open_attempt) >= kProxyReopenInterval) {
                    own_port = platform::SerialPort::open(name, baud_rate);
                    last_open_attempt = now;
                    if (own_port) platform::console_out("🟢 Port proxy virtuel " + name + " rouvert.\n");
                }
                if (!own_port) {
                    wait_for_port_or_event(-1, wake, std::chrono::duration_cast<std::chrono::milliseconds>(kStopCheck));
                    continue;
                }
            }

            while (waiting || cut_civ_frame(buffer, frame)) {
                auto a = answer_proxy_frame(frame, civ_address, cache);
                waiting = false;
                if (!a) continue;
                // Sets go on at once (a burst of them is merged on its way); an
                // answer from the cache waits until the radio has taken them.
                if (a->commands.empty() && unconfirmed.holds(now)) {
                    waiting = true;
                    break;
                }
                bool sent = true;
                for (const RadioCommand& c : a->commands) {
                    sent = commands.send(c) && sent;
                    forget_other_vfo(cache, c);
                }
                if (sent) keying.passed(a->commands);
                // A set that reached no link is refused, never acknowledged.
                own_port->write(sent ? a->reply : answer_of(civ_address, {kCivNg}));  // software asks again if it missed it
                // A link that has gone confirms nothing: answer from the cache at once.
                if (sent && !events.closed()) unconfirmed.add(a->commands, now);
            }

            auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kStopCheck);
            if (waiting)
                timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(unconfirmed.until() - now));
            wait_for_port_or_event(own_port->fd(), wake, timeout);

            const auto r = own_port->read(chunk, 0);
            if (r.status == platform::ReadStatus::Data) buffer.insert(buffer.end(), chunk, chunk + r.count);
            if (r.status != platform::ReadStatus::Error) continue;
            // The far end went away (the software closed its pair): what it
            // keyed must not stay keyed behind it.
            own_port.reset();
            buffer.clear();
            waiting = false;
            last_open_attempt = clock.now();
            if (const auto release = keying.release()) (void)commands.send(*release);
            platform::console_out("⚠️ Port proxy virtuel " + name + " perdu : " + r.error + "\n");
        }
    }
    lifetime.reset();
}

std::optional<std::string> spawn_proxy_port_thread(const std::string& port_name, std::uint32_t baud_rate,
                                                   std::uint8_t civ_address,
                                                   platform::Sender<RadioCommand> command_sender,
                                                   platform::Receiver<RadioEvent> event_receiver,
                                                   Connection& connection, LinkToken lifetime,
                                                   platform::Clock& clock) {
    std::string error;
    auto port = platform::SerialPort::open(port_name, baud_rate, &error);
    const std::string failure = "Erreur d'ouverture du port proxy virtuel " + port_name + ": ";
    if (!port) return failure + error;
    auto body = [port = std::move(*port), baud_rate, commands = std::move(command_sender),
                 events = std::move(event_receiver), stop = connection.stop_flag(), civ_address,
                 lifetime = std::move(lifetime), &clock]() mutable {
        run_virtual_com_proxy(std::move(port), baud_rate, std::move(commands), std::move(events), stop,
                              civ_address, std::move(lifetime), clock);
    };
    if (!connection.start(std::move(body))) return failure + "thread non démarré";
    return std::nullopt;
}

std::vector<platform::Sender<RadioEvent>> spawn_proxy_ports(const LinkParams& params, const LinkToken& lifetime,
                                                            platform::Clock& clock) {
    std::vector<platform::Sender<RadioEvent>> senders;
    if (!params.proxy_ports || !params.connection) return senders;
    for (const std::string& name : split_port_list(*params.proxy_ports)) {
        auto [tx, rx] = platform::make_channel<RadioEvent>();
        senders.push_back(std::move(tx));
        if (auto error = spawn_proxy_port_thread(name, params.baud_rate, params.civ_address,
                                                 params.proxy_command_sender, std::move(rx), *params.connection,
                                                 lifetime, clock)) {
            // Outside software would otherwise just see a silent port.
            platform::console_out("⚠️ " + *error + "\n");
        }
    }
    return senders;
}

}  // namespace quorvan
