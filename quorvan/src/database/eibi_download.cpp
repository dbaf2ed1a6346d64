/*
 * Downloads the schedule, turns its lines into rows and replaces the eibi table, telling a status
 * text at each stage. EibiDownloadThread::start runs download_eibi_schedule on its own thread,
 * which passes the body from fetch_schedule through parse_eibi_schedule to store_eibi_schedule.
 * The table is not touched until a body has arrived whole and given at least one usable line. One
 * atomic abort flag, owned by the thread object, is shared by the transfer and the import. An
 * empty result text means the run was aborted, and nothing is sent for it.
 */
#include "database/eibi_download.hpp"

#include <curl/curl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <system_error>

#include "database/http_body.hpp"
#include "database/memories.hpp"
#include "database/sqlite_db.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

// Shared by eibi_success_text and eibi_success_status, so that what one writes the other
// recognises. The spaces next to the count belong to the constants.
constexpr std::string_view kSuccessPrefix = "Succès ! ";
constexpr std::string_view kSuccessSuffix = " stations enregistrées.";
constexpr double kI64Limit = 9223372036854775808.0;  // 2^63, exact in a double

// A non-zero return makes libcurl give up the transfer, which is how a set abort flag ends a
// running curl_easy_perform. The user pointer is the flag's address given as CURLOPT_XFERINFODATA,
// so the flag must outlive the transfer.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// The body, or the status text that ends the run (empty: aborted).
struct Fetched {
    std::optional<std::string> body;
    std::string failure;
};

// Runs the request on the calling thread and blocks until it ends. The checks after the transfer
// go from the most specific cause to the most general, since the first match picks the text the
// user sees.
Fetched fetch_schedule(const EibiDownloadOptions& o, const std::atomic<bool>& abort) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return {std::nullopt, std::string(kEibiStatusNetworkError) + curl_easy_strerror(CURLE_FAILED_INIT)};
    CURL* c = curl.get();
    HttpBodySink sink;
    sink.limit = o.body_limit;
    char error[CURL_ERROR_SIZE] = {};
    const std::string url = o.base_address + kEibiSchedulePath;
    // No proxy option is set: curl's own reading of the proxy variables holds.
    const bool ok =
        curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count())) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.low_speed_time.count())) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.body_limit)) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_http_body) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abort) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    // The chain of options stops at the first one refused, so no request goes out with a limit, a
    // timeout or the abort callback not set.
    if (!ok) return {std::nullopt, std::string(kEibiStatusNetworkError) + curl_easy_strerror(CURLE_FAILED_INIT)};
    const CURLcode rc = curl_easy_perform(c);
    // Tested before the result code: an aborted transfer also comes back as a curl error and would
    // otherwise be told as a network failure.
    if (abort.load()) return {std::nullopt, ""};
    // An oversized, cut or undecodable body gets the read error text, so this must stay ahead of
    // the general network test.
    if (sink.too_long || rc == CURLE_FILESIZE_EXCEEDED || rc == CURLE_PARTIAL_FILE ||
        rc == CURLE_BAD_CONTENT_ENCODING)
        return {std::nullopt, kEibiStatusReadError};
    // The buffer starts zeroed, so an empty one means curl left no detail and the generic text for
    // the code is used.
    if (rc != CURLE_OK)
        return {std::nullopt, std::string(kEibiStatusNetworkError) + (error[0] ? error : curl_easy_strerror(rc))};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // CURLOPT_FAILONERROR already turns codes from 400 up into curl errors. Redirects are not
    // followed, so a 301 arrives here and ends the run as "HTTP 301".
    if (status < 200 || status > 299)
        return {std::nullopt, std::string(kEibiStatusNetworkError) + "HTTP " + std::to_string(status)};
    return {std::move(sink.body), {}};
}

std::string trimmed(std::string_view field) { return std::string(platform::trim_unicode_space(field)); }

}  // namespace

std::string eibi_success_text(std::uint32_t count) {
    return std::string(kSuccessPrefix) + std::to_string(count) + std::string(kSuccessSuffix);
}

// Compares the two ends only; what stands between them is not checked to be a number.
bool eibi_success_status(std::string_view text) {
    return text.starts_with(kSuccessPrefix) && text.ends_with(kSuccessSuffix);
}

// Fields are split at every semicolon, without quoting, and empty ones keep their place. Field 0
// is the frequency in kHz, 1 the time, 4 the station, 5 the language and 6 the target; fields 2, 3
// and those past 6 are ignored. "6070;0500-0600;;;Name;E;Eu" gives 6070000 Hz.
std::optional<EibiLine> parse_eibi_line(std::string_view line) {
    if (line.starts_with("kHz")) return std::nullopt;
    if (platform::trim_unicode_space(line).empty()) return std::nullopt;
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t semi = line.find(';', start);
        fields.push_back(line.substr(start, semi == std::string_view::npos ? semi : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (fields.size() < 7) return std::nullopt;
    const auto khz = platform::parse_decimal_number(platform::trim_unicode_space(fields[0]));
    if (!khz) return std::nullopt;
    // A negative, infinite or NaN frequency would be stored as a 0 Hz
    // station; one past the signed range cannot be stored.
    const double hz = *khz * 1000.0;
    // Checked before the cast below, because converting a double outside the target's range is
    // undefined. A product that overflows to infinity is caught here too.
    if (!std::isfinite(hz) || hz < 0.0 || hz >= kI64Limit) return std::nullopt;
    // The initialiser follows the member order of EibiLine, with time before station. Both are
    // strings, so swapping them would still compile.
    return EibiLine{static_cast<std::uint64_t>(hz), trimmed(fields[1]), trimmed(fields[4]), trimmed(fields[5]),
                    trimmed(fields[6])};
}

std::vector<EibiLine> parse_eibi_schedule(std::string_view text) {
    std::vector<EibiLine> out;
    // Text that ends in a line feed leaves start equal to the size, so no empty last line is
    // produced.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (auto parsed = parse_eibi_line(line)) out.push_back(std::move(*parsed));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return out;
}

// Each return before the commit drops the transaction and so keeps the old schedule, including the
// empty return on abort.
std::string store_eibi_schedule(const std::vector<EibiLine>& lines, const std::atomic<bool>& abort) {
    auto db = open_database();
    if (!db) return kEibiStatusLocked;
    auto tx = DbTransaction::begin(*db);
    if (!tx) return kEibiStatusTransaction;
    // A delete or an insert that fails (a busy or broken file) must not
    // leave the old schedule half gone: the transaction is rolled back.
    if (db->execute("DELETE FROM eibi")) return kEibiStatusTransaction;
    std::uint32_t count = 0;
    for (const EibiLine& l : lines) {
        if (abort.load()) return {};
        auto stmt = db->prepare(kInsertEibiSql);
        if (!stmt) return kEibiStatusTransaction;
        // The parameters are bound as frequency, station, time, language, target, which is not the
        // member order of EibiLine. A bind gives a true value on failure, so the chain stops at
        // the first one.
        if (stmt->bind_int64(1, static_cast<std::int64_t>(l.frequency)) || stmt->bind_text(2, l.station) ||
            stmt->bind_text(3, l.time) || stmt->bind_text(4, l.language) || stmt->bind_text(5, l.target) ||
            stmt->step() != StepResult::Done)
            return kEibiStatusTransaction;
        ++count;
    }
    // The flag is not read again after the last row: an abort that comes this late still lets the
    // commit go through.
    if (tx->commit()) return kEibiStatusCommit;
    return eibi_success_text(count);
}

void send_download_status(const platform::Sender<std::string>& status, const RepaintHandle& repaint,
                          std::string text) {
    if (status.send(std::move(text))) repaint();
}

void download_eibi_schedule(platform::Sender<std::string> status, RepaintHandle repaint,
                            const EibiDownloadOptions& options, const std::atomic<bool>& abort) {
    send_download_status(status, repaint, kEibiStatusDownloading);
    Fetched fetched = fetch_schedule(options, abort);
    if (!fetched.body) {
        if (!fetched.failure.empty()) send_download_status(status, repaint, std::move(fetched.failure));
        return;
    }
    // Invalid UTF-8 is replaced first, so stray bytes do not cost the whole schedule. The parsed
    // lines own their strings, which lets the body be released before the import starts.
    const std::vector<EibiLine> lines = parse_eibi_schedule(platform::replace_invalid_utf8(*fetched.body));
    fetched.body.reset();
    // An HTML page or an empty or cut body holds no schedule: the old one stays.
    if (lines.empty()) {
        send_download_status(status, repaint, kEibiStatusReadError);
        return;
    }
    send_download_status(status, repaint, kEibiStatusImporting);
    std::string result = store_eibi_schedule(lines, abort);
    if (!result.empty()) send_download_status(status, repaint, std::move(result));
}

std::unique_ptr<EibiDownloadThread> EibiDownloadThread::start(platform::Sender<std::string> status,
                                                              RepaintHandle repaint, EibiDownloadOptions options) {
    std::unique_ptr<EibiDownloadThread> owner(new EibiDownloadThread);
    try {
        // The thread keeps a raw pointer to the heap object, which stays at the same address when
        // the unique_ptr is moved to the caller. It uses only abort_, never thread_, which is
        // still being assigned while the thread may already run.
        owner->thread_ = std::thread([self = owner.get(), status = std::move(status), repaint = std::move(repaint),
                                      options = std::move(options)]() mutable {
            download_eibi_schedule(std::move(status), std::move(repaint), options, self->abort_);
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return owner;
}

EibiDownloadThread::~EibiDownloadThread() {
    // The flag must be set before the join, or the join would wait for the whole download. It
    // blocks until the progress callback or the row loop sees the flag.
    abort_.store(true);
    if (thread_.joinable()) thread_.join();
}

}  // namespace quorvan
