/*
 * Plays a radio at the master end of a pseudo-terminal, whose slave end is reached through a
 * symlink in a temporary directory. One thread reads bytes, cuts them into FE FE ... FD frames,
 * records those meant for this radio and answers them from the simulated state; another streams
 * scope sweeps on request. Tests change state, arm faults, impose silence or pull the cable from
 * their own threads. state_mutex_ guards the state and the frame record, io_mutex_ the pty,
 * sweep_mutex_ the sweep flag. Replies are built under the first and written once it is released,
 * under the second.
 */
#include "sim_radio.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "poll_until.hpp"

namespace quorvan::sim {

using namespace std::chrono_literals;

namespace {

// Each is the whole body of a reply: command carried out, or command not taken.
constexpr std::uint8_t kAck = 0xFB;
constexpr std::uint8_t kNak = 0xFA;

// The radio's own BCD, kept apart from the program's codec on purpose.
std::vector<std::uint8_t> bcd_frequency(std::uint64_t hz) {
    // Two digits a byte, lowest pair first, always five bytes: 14074000 gives 00 40 07 14 00.
    // Digits past the tenth are dropped.
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 5; ++i) {
        const auto lo = static_cast<std::uint8_t>(hz % 10);
        hz /= 10;
        const auto hi = static_cast<std::uint8_t>(hz % 10);
        hz /= 10;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

// Needs five readable bytes and goes from the last to the first: 00 40 07 14 00 grows through 14,
// 1407 and 140740 to 14074000. Nibbles above 9 are not refused.
std::uint64_t frequency_from_bcd(const std::uint8_t* b) {
    std::uint64_t hz = 0;
    for (int i = 4; i >= 0; --i) hz = hz * 100 + (b[i] >> 4) * 10 + (b[i] & 0x0F);
    return hz;
}

// Highest digits first, unlike a frequency: 128 becomes 01 28.
std::vector<std::uint8_t> bcd_level(unsigned v) {
    return {static_cast<std::uint8_t>(v / 100), static_cast<std::uint8_t>((v / 10 % 10) << 4 | v % 10)};
}

// Two bytes can spell more than a level holds, so 02 99 is cut from 299 to 255 instead of wrapping
// round.
std::uint8_t level_from_bcd(std::uint8_t hundreds, std::uint8_t rest) {
    const unsigned v = (hundreds & 0x0F) * 100 + (rest >> 4) * 10 + (rest & 0x0F);
    return static_cast<std::uint8_t>(std::min(v, 255u));
}

}  // namespace

// Strips two preambles, two address bytes and the end mark, leaving the command byte and its data.
// The length test keeps the two iterators from crossing on a shorter frame.
std::vector<std::uint8_t> ReceivedFrame::body() const {
    if (bytes.size() < 5) return {};
    return {bytes.begin() + 4, bytes.end() - 1};
}

SimRadio::SimRadio(SimRadioOptions options)
    : options_(options),
      powered_(options.powered),
      vfos_{Vfo{options.frequency, options.mode, options.filter}, Vfo{options.frequency_b, 1, 1}} {
    levels_.fill(128);
    char tmpl[] = "/tmp/sim_radio_XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    link_path_ = dir_ + "/radio";
    pty_ = platform::open_pty_pair();
    point_link_at(pty_.slave_name);
    // Started last, because run() uses the pty and the state at once.
    thread_ = std::thread([this] { run(); });
}

// The sweep thread goes first, as it writes through the pty. run() looks at running_ between short
// waits, so its join is brief. Only then is the directory removed, with an error code so that a
// failure cannot throw out of the destructor.
SimRadio::~SimRadio() {
    stop_sweeps();
    running_ = false;
    thread_.join();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void SimRadio::point_link_at(const std::string& slave) {
    // Replace the link in one step so the program never sees it missing.
    const std::string tmp = link_path_ + ".new";
    ::unlink(tmp.c_str());
    // symlink() refuses a name that exists, hence the temporary one; rename() then puts it over
    // the old link atomically.
    if (::symlink(slave.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link_path_.c_str()) != 0)
        throw std::runtime_error("cannot point " + link_path_ + " at " + slave);
}

void SimRadio::set_powered(bool on) {
    std::lock_guard lock(state_mutex_);
    powered_ = on;
}
bool SimRadio::powered() const {
    std::lock_guard lock(state_mutex_);
    return powered_;
}

// Holding io_mutex_ keeps a read or write from meeting a half-closed pty. The radio's state is
// left alone, so frequency, mode and power survive the unplugging.
void SimRadio::pull_cable() {
    std::lock_guard lock(io_mutex_);
    pty_.close_master();
    // The device is gone: the name must not lead to a pty that is reused for
    // somebody else meanwhile.
    point_link_at(dir_ + "/unplugged");
    plugged_ = false;
}

void SimRadio::replug() {
    // Opened before the lock is taken, so the reader and the writers wait only for the swap.
    platform::PtyPair fresh = platform::open_pty_pair();
    std::lock_guard lock(io_mutex_);
    pty_ = std::move(fresh);
    point_link_at(pty_.slave_name);
    plugged_ = true;
}

void SimRadio::pull_and_replug(platform::Duration gap) {
    pull_cable();
    std::this_thread::sleep_for(gap);
    replug();
}

// Works once, on the first reply or unasked report whose body begins with `to`; an empty `to` fits
// any. Arming again replaces a fault that has not struck yet.
void SimRadio::spoil_next_reply(ReplyFault fault, std::vector<std::uint8_t> to) {
    std::lock_guard lock(state_mutex_);
    reply_fault_ = ArmedFault{fault, std::move(to)};
}

bool SimRadio::reply_fault_armed() const {
    std::lock_guard lock(state_mutex_);
    return reply_fault_.has_value();
}

// Keeps a pointer to the clock, which must therefore outlive its use here. Silence ends when that
// clock reaches the limit, so a test with a clock of its own decides when. Frames heard meanwhile
// are recorded as unanswered and change nothing in the radio.
void SimRadio::fall_silent_for(platform::Duration d, const platform::Clock& clock) {
    std::lock_guard lock(state_mutex_);
    silence_clock_ = &clock;
    silent_until_ = clock.now() + d;
}

bool SimRadio::silent() const {
    std::lock_guard lock(state_mutex_);
    return silent_locked();
}

// The caller holds state_mutex_. Without a clock, before the first fall_silent_for(), the radio is
// not silent.
bool SimRadio::silent_locked() const { return silence_clock_ && silence_clock_->now() < silent_until_; }

bool SimRadio::plugged() const {
    std::lock_guard lock(io_mutex_);
    return plugged_;
}

// A copy, so the test can walk through it while the reader thread goes on adding frames.
std::vector<ReceivedFrame> SimRadio::frames() const {
    std::lock_guard lock(state_mutex_);
    return frames_;
}

// Compares the start of the body only: the prefix 14 01 finds both the query for that level and
// the commands setting it. An empty prefix finds every recorded frame.
std::vector<ReceivedFrame> SimRadio::frames_with_body(const std::vector<std::uint8_t>& prefix) const {
    std::lock_guard lock(state_mutex_);
    std::vector<ReceivedFrame> out;
    for (const auto& f : frames_) {
        const auto body = f.body();
        if (body.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), body.begin())) out.push_back(f);
    }
    return out;
}

std::size_t SimRadio::count_with_body(const std::vector<std::uint8_t>& prefix) const {
    return frames_with_body(prefix).size();
}

void SimRadio::clear_frames() {
    std::lock_guard lock(state_mutex_);
    frames_.clear();
}

std::uint64_t SimRadio::frequency() const {
    std::lock_guard lock(state_mutex_);
    return current().frequency;
}
std::uint8_t SimRadio::mode() const {
    std::lock_guard lock(state_mutex_);
    return current().mode;
}
std::uint8_t SimRadio::filter() const {
    std::lock_guard lock(state_mutex_);
    return current().filter;
}
bool SimRadio::data_mode() const {
    std::lock_guard lock(state_mutex_);
    return current().data;
}
// Zero is the first VFO and any other number the second, whichever is selected.
std::uint64_t SimRadio::frequency_of(int vfo) const {
    std::lock_guard lock(state_mutex_);
    return vfos_[vfo ? 1 : 0].frequency;
}
std::uint8_t SimRadio::mode_of(int vfo) const {
    std::lock_guard lock(state_mutex_);
    return vfos_[vfo ? 1 : 0].mode;
}
bool SimRadio::data_mode_of(int vfo) const {
    std::lock_guard lock(state_mutex_);
    return vfos_[vfo ? 1 : 0].data;
}
int SimRadio::selected_vfo() const {
    std::lock_guard lock(state_mutex_);
    return vfo_b_ ? 1 : 0;
}
bool SimRadio::split() const {
    std::lock_guard lock(state_mutex_);
    return split_;
}
bool SimRadio::ptt() const {
    std::lock_guard lock(state_mutex_);
    return ptt_;
}
bool SimRadio::tuner() const {
    std::lock_guard lock(state_mutex_);
    return tuner_;
}
std::uint8_t SimRadio::level(std::uint8_t sub) const {
    std::lock_guard lock(state_mutex_);
    return levels_[sub];
}

// Like a turn of the dial. With `report` it also sends an unasked frame, command 00 to address 00
// rather than to the controller. The frame is built under state_mutex_ but written after its
// release, so a slow write does not hold up readers of the state.
void SimRadio::set_frequency(std::uint64_t hz, bool report) {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard lock(state_mutex_);
        current().frequency = hz;
        if (report) {
            out = {0xFE, 0xFE, 0x00, options_.address, 0x00};
            const auto bcd = bcd_frequency(hz);
            out.insert(out.end(), bcd.begin(), bcd.end());
            out.push_back(0xFD);
            spoil_if_armed(out, 0);
        }
    }
    if (!out.empty()) write_master(out);
}

// Same course as set_frequency(), with command 01; the data flag is not touched.
void SimRadio::set_mode(std::uint8_t mode, std::uint8_t filter, bool report) {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard lock(state_mutex_);
        current().mode = mode;
        current().filter = filter;
        if (report) {
            out = {0xFE, 0xFE, 0x00, options_.address, 0x01, mode, filter, 0xFD};
            spoil_if_armed(out, 0);
        }
    }
    if (!out.empty()) write_master(out);
}

void SimRadio::set_ptt(bool on) {
    std::lock_guard lock(state_mutex_);
    ptt_ = on;
}

void SimRadio::set_switch(std::uint8_t sub, std::uint8_t value) {
    std::lock_guard lock(state_mutex_);
    switches_[sub] = value;
}

// From then on a query for this meter gets this value in place of the one answer() would work out.
void SimRadio::set_meter(std::uint8_t id, std::uint8_t value) {
    std::lock_guard lock(state_mutex_);
    meters_[id] = value;
}

// Goes straight to the pty: armed faults do not apply and stay armed.
void SimRadio::send_raw(const std::vector<std::uint8_t>& bytes) { write_master(bytes); }

// The program must have switched on both the scope (27 10) and its output (27 11).
bool SimRadio::scope_streaming() const {
    std::lock_guard lock(state_mutex_);
    return powered_ && scope_on_ && scope_output_;
}

// Eleven frames make a sweep: one of setup, then ten of up to 50 points. Points past the 500th are
// left out.
std::vector<std::uint8_t> SimRadio::sweep_bytes(const std::vector<std::uint8_t>& points) const {
    constexpr std::uint8_t kDivisions = 0x11;
    std::vector<std::uint8_t> out;
    std::uint64_t centre;
    std::uint32_t half_span;
    {
        // Both values are taken under one lock, so a sweep cannot pair an old centre with a new
        // span.
        std::lock_guard lock(state_mutex_);
        centre = current().frequency;
        half_span = half_span_;
    }
    // Division 01: centre mode, centre frequency, half span, in range.
    std::vector<std::uint8_t> setup{0x00};
    const auto c = bcd_frequency(centre);
    const auto h = bcd_frequency(half_span);
    setup.insert(setup.end(), c.begin(), c.end());
    setup.insert(setup.end(), h.begin(), h.end());
    setup.push_back(0x00);
    reply(out, {0x27, 0x00, 0x00, 0x01, kDivisions}, setup);
    for (int d = 2; d <= 11; ++d) {
        const std::size_t from = static_cast<std::size_t>(d - 2) * 50;
        const std::size_t to = std::min(from + 50, points.size());
        // With too few points `from` can lie past `to`; the min makes the part empty. For 420
        // points, division 11 would start at 450 and gets 420 to 420, so its frame is sent without
        // data.
        const std::vector<std::uint8_t> part(points.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                                             points.begin() + static_cast<std::ptrdiff_t>(to));
        // The division number is BCD as well: 10 goes out as 10 hex, 11 as 11 hex.
        reply(out, {0x27, 0x00, 0x00, static_cast<std::uint8_t>((d / 10) << 4 | d % 10), kDivisions}, part);
    }
    return out;
}

void SimRadio::spoil_next_sweep(ReplyFault fault) {
    std::lock_guard lock(state_mutex_);
    sweep_fault_ = fault;
}

bool SimRadio::sweep_fault_armed() const {
    std::lock_guard lock(state_mutex_);
    return sweep_fault_.has_value();
}

// The number of the sweep last spoiled, as given to the pattern; none before the first. It stays
// after the fault is spent.
std::optional<std::uint64_t> SimRadio::spoiled_sweep() const {
    std::lock_guard lock(state_mutex_);
    return spoiled_sweep_;
}

std::vector<std::uint8_t> SimRadio::next_sweep(std::uint64_t k, const std::vector<std::uint8_t>& points) {
    std::vector<std::uint8_t> all = sweep_bytes(points);
    std::lock_guard lock(state_mutex_);
    if (!sweep_fault_) return all;
    // Frame six on its own, spoiled after its header (27 00 00 06 11), then put back.
    const auto after_end_mark = [&](std::vector<std::uint8_t>::iterator from) {
        // The search takes any FD for an end mark, so the points themselves must not contain that
        // value.
        return std::find(from, all.end(), std::uint8_t{0xFD}) + 1;
    };
    auto first = all.begin();
    for (int f = 0; f < 5; ++f) first = after_end_mark(first);
    const auto last = after_end_mark(first);
    std::vector<std::uint8_t> frame(first, last);
    const auto at = all.erase(first, last);
    // The data start at 9: two preambles, two addresses and the five header bytes come first. The
    // fault may change the frame's length, which is why it was taken out of the sweep.
    spoil(*sweep_fault_, frame, 0, 9);
    sweep_fault_.reset();
    spoiled_sweep_ = k;
    all.insert(at, frame.begin(), frame.end());
    return all;
}

// The rate must be above zero. A stream already running is stopped first, and sweep numbers start
// again at 0. The pattern is called on the sweep thread.
void SimRadio::stream_sweeps(double per_second, SweepPattern points) {
    stop_sweeps();
    {
        std::lock_guard lock(sweep_mutex_);
        sweeping_ = true;
    }
    const auto period = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(1.0 / per_second));
    sweep_thread_ = std::thread([this, period, points = std::move(points)] {
        std::uint64_t k = 0;
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(sweep_mutex_);
        while (sweeping_) {
            if (scope_streaming()) {
                // Released while building and writing, so stop_sweeps() can lower the flag
                // meanwhile; the loop sees it afterwards.
                lock.unlock();
                write_master(next_sweep(k, points(k)));
                // Counts sweeps sent, not periods: while the scope is off the number stands still.
                ++k;
                ++sweeps_sent_;
                lock.lock();
            }
            // Reckoned from the last due time and not from now, so the time spent writing does not
            // add up. At 20 a second the due times stay 50 ms apart.
            next += period;
            sweep_stop_.wait_until(lock, next, [this] { return !sweeping_; });
        }
    });
}

void SimRadio::stop_sweeps() {
    {
        // The flag changes under the mutex; otherwise the thread could test it, miss the
        // notification and sleep out a whole period.
        std::lock_guard lock(sweep_mutex_);
        sweeping_ = false;
    }
    sweep_stop_.notify_all();
    if (sweep_thread_.joinable()) sweep_thread_.join();
}

bool SimRadio::wait_until(const std::function<bool()>& condition, platform::Duration timeout) {
    return testsupport::poll_until(timeout, condition, 5ms);
}

// One lock for the whole buffer keeps frames from the reader, the sweeps and the tests from
// mixing. A partial write goes on where it stopped; EAGAIN and EINTR are tried again at once,
// within the 100 tries.
void SimRadio::write_master(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(io_mutex_);
    if (pty_.master_fd < 0) return;
    std::size_t done = 0;
    // Nobody may hold the slave yet: what cannot be written is lost, as on a real line.
    for (int tries = 0; done < bytes.size() && tries < 100; ++tries) {
        const ssize_t n = ::write(pty_.master_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

void SimRadio::run() {
    // Arrival times are only as good as the reader's wake-ups: run as high as
    // the engine under test does, when allowed (quietly, unlike the engine).
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -10);
    // Without the right to real-time scheduling the call fails, and the thread carries on as it
    // was.
    if (options_.realtime_reader) {
        const sched_param fifo{1};
        (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &fifo);
    }
    std::uint8_t buf[4096];
    std::vector<std::uint8_t> replies;
    while (running_) {
        ssize_t got = 0;
        bool idle = false;
        platform::SteadyTime at;
        // Wait outside the lock: writers from other threads (a dial step, raw
        // bytes) must not queue behind every 5 ms wait.
        int fd;
        {
            std::lock_guard lock(io_mutex_);
            fd = pty_.master_fd;
        }
        int r = 0;
        pollfd p{fd, POLLIN, 0};
        if (fd >= 0) r = ::poll(&p, 1, 5);
        {
            std::lock_guard lock(io_mutex_);
            // The cable may have been pulled or changed during the poll, whose result then belongs
            // to the old descriptor; so the pty is looked at again under the lock.
            if (pty_.master_fd < 0) {
                idle = true;
            } else if (pty_.master_fd != fd) {
                continue;  // replugged while waiting
            } else {
                // Taken just before the read; all frames completed by that read share this time.
                at = std::chrono::steady_clock::now();
                if (r > 0 && (p.revents & POLLIN)) {
                    got = ::read(pty_.master_fd, buf, sizeof buf);
                    // EIO: nobody holds the slave end; that is silence, not an end.
                    if (got < 0) idle = true;
                    // Raised under the same lock as the read: heard_all() must not find the pty
                    // empty while these bytes still await their answer.
                    reading_ = got > 0;
                } else if (r > 0) {
                    idle = true;  // hang-up while the program has the port closed
                }
            }
        }
        // poll() returns at once on a hang-up and is skipped without a pty, so this pause keeps
        // the loop from spinning.
        if (idle) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        if (got <= 0) continue;
        replies.clear();
        take_bytes(buf, static_cast<std::size_t>(got), at, replies);
        if (!replies.empty()) write_master(replies);
        // Lowered only after the replies are written, so heard_all() also means answered.
        std::lock_guard lock(io_mutex_);
        reading_ = false;
    }
}

// True when nothing is unread or being worked on. A missing pty or a failed query counts as
// nothing unread, and so does an unfinished frame kept in rx_.
bool SimRadio::heard_all() const {
    std::lock_guard lock(io_mutex_);
    if (reading_) return false;
    int unread = 0;
    return pty_.master_fd < 0 || ::ioctl(pty_.master_fd, FIONREAD, &unread) != 0 || unread == 0;
}

void SimRadio::take_bytes(const std::uint8_t* data, std::size_t n, platform::SteadyTime at,
                          std::vector<std::uint8_t>& replies) {
    // Held through the whole batch, answers included, so a test sees the state before or after a
    // read, not halfway. rx_ carries an unfinished frame over to the next read.
    std::lock_guard lock(state_mutex_);
    rx_.insert(rx_.end(), data, data + n);
    // Frames with the same number came in one read, which shows whether commands arrived together.
    const std::uint64_t read_index = ++reads_;
    for (;;) {
        auto start = std::search_n(rx_.begin(), rx_.end(), 2, std::uint8_t{0xFE});
        // No preamble: the bytes are noise, except a last FE, which may be the first half of a
        // preamble cut by the read.
        if (start == rx_.end()) {
            if (!rx_.empty() && rx_.back() == 0xFE)
                rx_.erase(rx_.begin(), rx_.end() - 1);
            else
                rx_.clear();
            return;
        }
        auto end = std::find(start, rx_.end(), std::uint8_t{0xFD});
        // The frame is not complete: drop the noise ahead of it and wait for the rest.
        if (end == rx_.end()) {
            rx_.erase(rx_.begin(), start);
            return;
        }
        ReceivedFrame f;
        f.at = at;
        f.read_index = read_index;
        // A wake-up is a run of preambles ahead of the real frame.
        while (end - start > 2 && start[2] == 0xFE) {
            // Five FE before the address count as three extra, and the frame is kept with the
            // usual two.
            ++start;
            ++f.extra_preamble;
        }
        f.bytes.assign(start, end + 1);
        rx_.erase(rx_.begin(), end + 1);
        // Frames for another radio or from another controller are neither recorded nor answered.
        // They have already left rx_, so the loop moves on.
        if (f.bytes.size() < 5 || f.bytes[2] != options_.address || f.bytes[3] != options_.controller) continue;
        f.unanswered = silent_locked();
        frames_.push_back(f);
        if (f.unanswered) continue;
        // Replies to earlier frames of this read may be in the buffer; a fault must touch only
        // what this frame adds.
        const std::size_t before = replies.size();
        answer(frames_.back(), replies);
        spoil_if_armed(replies, before);
    }
}

// The caller holds state_mutex_, and `out` from `from` on is a single frame, or nothing when the
// radio gave no answer. The body starts four bytes in. A reply that does not match leaves the
// fault armed.
void SimRadio::spoil_if_armed(std::vector<std::uint8_t>& out, std::size_t from) {
    if (!reply_fault_ || out.size() <= from) return;
    const auto& to = reply_fault_->to;
    const std::size_t body = from + 4;
    if (out.size() - 1 < body + to.size() ||
        !std::equal(to.begin(), to.end(), out.begin() + static_cast<std::ptrdiff_t>(body)))
        return;
    // The bytes matched by `to` stay intact, and at least the command byte: for a `to` of two
    // bytes the data start at from + 6, for an empty one at from + 5.
    spoil(reply_fault_->fault, out, from, body + std::max<std::size_t>(to.size(), 1));
    reply_fault_.reset();
}

void SimRadio::spoil(ReplyFault fault, std::vector<std::uint8_t>& out, std::size_t from,
                     std::size_t data_from) const {
    const std::size_t end_mark = out.size() - 1;
    // An acknowledgement has no data: the start then falls on the end mark, and CutShort and
    // BadDigits change nothing.
    data_from = std::min(data_from, end_mark);
    const auto at = [&](std::size_t i) { return out.begin() + static_cast<std::ptrdiff_t>(i); };
    switch (fault) {
        case ReplyFault::CutShort:
            // Drops the second half of the data but keeps the end mark: of five frequency bytes
            // two remain.
            out.erase(at(data_from + (end_mark - data_from) / 2), at(end_mark));
            break;
        case ReplyFault::GarbageBefore:
            // The noise holds an end mark and a lone FE, so a receiver must find the real preamble
            // after them.
            out.insert(at(from), {0x00, 0x37, 0xFD, 0xFE, 0x12});
            break;
        case ReplyFault::WrongAddress:
            // The fourth byte is the sender's address.
            out[from + 3] = 0x98;
            break;
        case ReplyFault::NoEnd:
            out.pop_back();
            break;
        case ReplyFault::Refusal:
            out.resize(from);
            reply(out, {kNak});
            break;
        case ReplyFault::BadDigits:
            // A high nibble of A is no decimal digit: 14 becomes A4.
            for (std::size_t i = data_from; i < end_mark; ++i)
                out[i] = static_cast<std::uint8_t>(0xA0 | (out[i] & 0x0F));
            break;
    }
}

// Appends, so several replies can share one buffer. The controller's address comes first, as the
// receiver.
void SimRadio::reply(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> body,
                     const std::vector<std::uint8_t>& data) const {
    out.insert(out.end(), {0xFE, 0xFE, options_.controller, options_.address});
    out.insert(out.end(), body);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0xFD);
}

// Runs under the caller's state_mutex_. For most commands a short body asks for a value and a
// longer one sets it. A powered radio gives one reply to each frame with a body: the value, an
// acknowledgement, or, for whatever breaks out of the switch, the refusal at the end.
void SimRadio::answer(const ReceivedFrame& frame, std::vector<std::uint8_t>& out) {
    const std::vector<std::uint8_t> b = frame.body();
    if (b.empty()) return;
    const std::uint8_t c = b[0];
    const std::vector<std::uint8_t> d(b.begin() + 1, b.end());
    // A radio that is off says nothing, not even a refusal; only 18 01 wakes it, and only if the
    // options allow.
    if (!powered_) {
        if (c == 0x18 && d.size() == 1 && d[0] == 0x01 && options_.wake_on_power_on) {
            powered_ = true;
            reply(out, {kAck});
        }
        return;
    }
    auto ack = [&] { reply(out, {kAck}); };
    Vfo& vfo = current();
    switch (c) {
        case 0x03:
            if (d.empty()) return reply(out, {0x03}, bcd_frequency(vfo.frequency));
            break;
        case 0x04:
            if (d.empty()) return reply(out, {0x04, vfo.mode, vfo.filter});
            break;
        case 0x05:
            if (d.size() == 5) {
                vfo.frequency = frequency_from_bcd(d.data());
                return ack();
            }
            break;
        case 0x06:
            // The data flag stays as it is, as it does on the radio.
            if (!d.empty()) {
                vfo.mode = d[0];
                if (d.size() >= 2) vfo.filter = d[1];
                return ack();
            }
            break;
        case 0x07:
            if (d.empty()) return reply(out, {0x07, static_cast<std::uint8_t>(vfo_b_ ? 0x01 : 0x00)});
            // 00 and 01 select a VFO. B0 swaps the contents of the two and A0 copies the selected
            // one to the other, both without changing the selection.
            if (d[0] == 0x00 || d[0] == 0x01) vfo_b_ = d[0] == 0x01;
            if (d[0] == 0xB0) std::swap(vfos_[0], vfos_[1]);
            if (d[0] == 0xA0) vfos_[vfo_b_ ? 0 : 1] = vfo;
            return ack();
        case 0x25:
        case 0x26: {
            // The selected VFO (00) or the other one (01).
            if (d.empty() || d[0] > 0x01) break;
            // With the second VFO selected, 00 means index 1 and 01 means index 0; with the first
            // selected it is the other way round.
            Vfo& v = vfos_[(d[0] == 0x01) != vfo_b_ ? 1 : 0];
            if (c == 0x25 && d.size() == 1) return reply(out, {0x25, d[0]}, bcd_frequency(v.frequency));
            if (c == 0x25 && d.size() == 6) {
                v.frequency = frequency_from_bcd(d.data() + 1);
                return ack();
            }
            if (c == 0x26 && d.size() == 1)
                return reply(out, {0x26, d[0], v.mode, static_cast<std::uint8_t>(v.data), v.filter});
            // Mode, data flag and filter come in this order; those left off the end keep their
            // values.
            if (c == 0x26 && d.size() >= 2) {
                v.mode = d[1];
                if (d.size() >= 3) v.data = d[2] != 0;
                if (d.size() >= 4) v.filter = d[3];
                return ack();
            }
            break;
        }
        case 0x0F:
            if (d.empty()) return reply(out, {0x0F, static_cast<std::uint8_t>(split_ ? 0x01 : 0x00)});
            split_ = d[0] == 0x01;
            return ack();
        case 0x11:
            if (d.empty()) return reply(out, {0x11, attenuator_});
            attenuator_ = d[0];
            return ack();
        case 0x14:
            if (d.size() == 1) return reply(out, {0x14, d[0]}, bcd_level(levels_[d[0]]));
            if (d.size() == 3) {
                levels_[d[0]] = level_from_bcd(d[1], d[2]);
                return ack();
            }
            break;
        case 0x15:
            if (d.size() == 1) {
                // A value set by the test wins. Otherwise meter 01 reads 120, and the others 64
                // while transmitting and 0 when not.
                const unsigned v = meters_[d[0]] ? *meters_[d[0]] : d[0] == 0x01 ? 120 : (ptt_ ? 64 : 0);
                return reply(out, {0x15, d[0]}, bcd_level(v));
            }
            break;
        case 0x16:
            if (d.size() == 1) return reply(out, {0x16, d[0], switches_[d[0]]});
            if (d.size() == 2) {
                switches_[d[0]] = d[1];
                return ack();
            }
            break;
        case 0x18:
            if (d.size() == 1) {
                // Turning off is acknowledged too; the silence begins with the next frame.
                ack();
                powered_ = d[0] == 0x01;
                return;
            }
            break;
        case 0x1A:
            // Two levels share this code: three bytes ask, five set. Four fit neither and end in
            // the refusal.
            if (d.size() >= 3 && d[0] == 0x05 && d[1] == 0x00 && (d[2] == 0x60 || d[2] == 0x65)) {
                std::uint8_t& level = d[2] == 0x60 ? usb_rx_ : usb_tx_;
                if (d.size() == 3) return reply(out, {0x1A, 0x05, 0x00, d[2]}, bcd_level(level));
                if (d.size() == 5) {
                    level = level_from_bcd(d[3], d[4]);
                    return ack();
                }
            }
            if (d.size() == 1 && d[0] == 0x06)
                return reply(out, {0x1A, 0x06, static_cast<std::uint8_t>(vfo.data), vfo.filter});
            if (d.size() == 3 && d[0] == 0x06) {
                vfo.data = d[1] != 0;
                // The filter is taken only along with data mode on and from 1 to 3, so 1A 06 00 00
                // clears the flag and keeps the filter.
                if (vfo.data && d[2] >= 1 && d[2] <= 3) vfo.filter = d[2];
                return ack();
            }
            break;
        case 0x1C:
            if (d.size() == 1 && d[0] == 0x00) return reply(out, {0x1C, 0x00, static_cast<std::uint8_t>(ptt_)});
            if (d.size() == 1 && d[0] == 0x01) return reply(out, {0x1C, 0x01, static_cast<std::uint8_t>(tuner_)});
            if (d.size() == 2 && d[0] == 0x00) {
                ptt_ = d[1] == 0x01;
                return ack();
            }
            if (d.size() == 2 && d[0] == 0x01) {
                tuner_ = d[1] == 0x01;
                return ack();
            }
            break;
        case 0x27:
            if (d.size() == 1 && d[0] == 0x15) {
                std::vector<std::uint8_t> data{0x00};
                const auto bcd = bcd_frequency(half_span_);
                data.insert(data.end(), bcd.begin(), bcd.end());
                return reply(out, {0x27, 0x15}, data);
            }
            if (d.size() == 7 && d[0] == 0x15) {
                // The five BCD bytes follow the subcommand and one more byte, hence the offset of
                // 2.
                half_span_ = static_cast<std::uint32_t>(frequency_from_bcd(d.data() + 2));
                return ack();
            }
            if (d.size() == 2 && (d[0] == 0x10 || d[0] == 0x11)) {
                (d[0] == 0x10 ? scope_on_ : scope_output_) = d[1] == 0x01;
                return ack();
            }
            // Other scope settings are accepted without effect, so a program setting up its
            // display is not refused.
            if (!d.empty()) return ack();
            break;
        case 0x19:  // its CI-V address, asked for by some programs before anything else
            if (d.size() == 1 && d[0] == 0x00) return reply(out, {0x19, 0x00}, {options_.address});
            break;
        default:
            break;
    }
    reply(out, {kNak});
}

}  // namespace quorvan::sim
