/*
 * Looks on the download server for an installer newer than the running program and, when one is
 * found, asks the user whether to fetch it with the browser. check_for_update drives the steps in
 * a fixed order: fetch the listing, scan its text, ask, then open the address. A step that yields
 * nothing ends the check with GoOn, so a failed download looks the same as no update. Network,
 * question and browser are reached through the seams, which lets the decision run without them. No
 * state is kept between calls.
 */
#include "main/update_check.hpp"

#include <curl/curl.h>

#include <memory>

#include "database/http_body.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/open_url.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

constexpr std::string_view INSTALLER_SUFFIX = ".exe";

// A version part: digits with an optional leading "+", within 32 bits.
std::optional<std::uint32_t> version_number(std::string_view text) {
    return platform::parse_unsigned_decimal<std::uint32_t>(text, platform::LeadingPlus::Allowed);
}

// Ties the handle to the unique_ptr in fetch_listing, so its early returns free it too.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::string version_text_of(InstallerVersion v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// Builds the same stem, version and suffix that find_newer_installer takes apart, so a name it
// offers has the form it searches for.
std::string installer_file_name(InstallerVersion v) {
    return std::string(INSTALLER_STEM) + version_text_of(v) + std::string(INSTALLER_SUFFIX);
}

std::optional<UpdateOffer> find_newer_installer(std::string_view listing, InstallerVersion current) {
    std::optional<UpdateOffer> best;
    // Starting from the running version means an equal or older installer never becomes an offer.
    InstallerVersion best_version = current;
    std::size_t pos = 0;
    while (true) {
        const std::size_t stem = listing.find(INSTALLER_STEM, pos);
        if (stem == std::string_view::npos) break;
        // The next search starts right after this stem, not after the suffix, so a damaged entry
        // cannot swallow a good one. In "setup_quorvan_v1.setup_quorvan_v2.0.0.exe" the first
        // middle splits into four parts and is dropped; the second stem then gives 2.0.0.
        pos = stem + INSTALLER_STEM.size();
        const std::size_t suffix = listing.find(INSTALLER_SUFFIX, pos);
        if (suffix == std::string_view::npos) break;  // no later stem can end either
        const std::string_view middle = listing.substr(pos, suffix - pos);
        std::string_view parts[3];
        int count = 0;
        for (std::size_t start = 0; count <= 3; ++count) {
            const std::size_t dot = middle.find('.', start);
            if (count < 3) parts[count] = middle.substr(start, dot == std::string_view::npos ? dot : dot - start);
            if (dot == std::string_view::npos) {
                ++count;
                break;
            }
            start = dot + 1;
        }
        if (count != 3) continue;
        const auto major = version_number(parts[0]);
        const auto minor = version_number(parts[1]);
        const auto patch = version_number(parts[2]);
        if (!major || !minor || !patch) continue;
        const InstallerVersion v{*major, *minor, *patch};
        // Compared as numbers, major first, so 1.10.0 beats 1.9.9.
        if (v > best_version) {
            best_version = v;
            best = UpdateOffer{v, installer_file_name(v)};
        }
    }
    return best;
}

std::string update_question_title() { return "Mise à jour disponible"; }

std::string update_question_text(InstallerVersion v) {
    return "Une version plus récente (" + version_text_of(v) +
           ") de l'application est disponible sur le serveur.\n\n"
           "Voulez-vous ouvrir votre navigateur pour la télécharger ?";
}

std::optional<std::string> fetch_listing(const std::string& url, std::chrono::milliseconds timeout,
                                         std::size_t size_limit) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::nullopt;
    CURL* c = curl.get();
    HttpBodySink sink;
    sink.limit = size_limit;
    const std::string agent = "quorvan/" + version_text_of(PROGRAM_VERSION);
    // The chain stops at the first option curl refuses, and the request is then not made, so it
    // never runs without one of its limits. The first address may be http, but a redirect may lead
    // to https only. The time-out covers the whole transfer.
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(size_limit)) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_http_body) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (!ok) return std::nullopt;
    if (curl_easy_perform(c) != CURLE_OK || sink.too_long) return std::nullopt;
    long status = 0;
    // curl reports a 404 page as a successful transfer here, so the status needs its own test.
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status >= 400) return std::nullopt;
    return std::move(sink.body);
}

UpdateCheckSeams system_update_seams() {
    // The lambda lets fetch_listing take its default time-out and size limit.
    return UpdateCheckSeams{
        .fetch = [](const std::string& url) { return fetch_listing(url); },
        .ask = [](const std::string& title,
                  const std::string& text) { return platform::gui::ask_yes_no(title, text); },
        .open = [](const std::string& url) { platform::open_url(url); },
    };
}

UpdateOutcome check_for_update(const std::string& listing_url, const UpdateCheckSeams& seams,
                               InstallerVersion current) {
    if (listing_url.empty()) return UpdateOutcome::GoOn;
    const auto body = seams.fetch(listing_url);
    if (!body) return UpdateOutcome::GoOn;
    // The repaired text is a temporary that lives until the end of this statement; the offer owns
    // its file name, so nothing points into it afterwards.
    const auto offer = find_newer_installer(platform::replace_invalid_utf8(*body), current);
    if (!offer) return UpdateOutcome::GoOn;
    // The address opened on Yes is listing_url with the file name directly behind it, so
    // listing_url has to end with its own separator.
    if (!seams.ask(update_question_title(), update_question_text(offer->version))) return UpdateOutcome::GoOn;
    // Whether the browser could be started is not looked at: the user chose to leave.
    seams.open(listing_url + offer->file_name);
    return UpdateOutcome::Quit;
}

UpdateOutcome check_for_update() { return check_for_update(QUORVAN_UPDATE_LISTING_URL, system_update_seams()); }

}  // namespace quorvan
