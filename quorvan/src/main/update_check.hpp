#pragma once
// The start-up look for a newer installer on the download server.
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/app/version.hpp"

namespace quorvan {

struct InstallerVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    friend auto operator<=>(const InstallerVersion&, const InstallerVersion&) = default;
};

// The running program's version, the one installers are compared with.
inline constexpr InstallerVersion PROGRAM_VERSION{kProgramVersion.major, kProgramVersion.minor,
                                                  kProgramVersion.patch};

inline constexpr std::string_view INSTALLER_STEM = "setup_quorvan_v";
inline constexpr std::size_t LISTING_SIZE_LIMIT = 10 * 1024 * 1024;
inline constexpr std::chrono::milliseconds LISTING_TIMEOUT{3000};

// "major.minor.patch".
std::string version_text_of(InstallerVersion v);
// "setup_quorvan_v" + version + ".exe".
std::string installer_file_name(InstallerVersion v);

struct UpdateOffer {
    InstallerVersion version;
    std::string file_name;  // rebuilt from the numbers: only digits come from the page
    friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// The greatest installer of the listing newer than `current`, if any.
std::optional<UpdateOffer> find_newer_installer(std::string_view listing, InstallerVersion current);

// The question's title and text.
std::string update_question_title();
std::string update_question_text(InstallerVersion v);

// One GET with an overall time-out, gzip decoded, certificates checked as curl
// does by default; the raw body, or nothing on any failure (transport, status
// of 400 or more, a body over `size_limit`).
std::optional<std::string> fetch_listing(const std::string& url,
                                         std::chrono::milliseconds timeout = LISTING_TIMEOUT,
                                         std::size_t size_limit = LISTING_SIZE_LIMIT);

struct UpdateCheckSeams {
    std::function<std::optional<std::string>(const std::string& url)> fetch;
    // True only for Yes; a box that could not be shown or was closed is No.
    std::function<bool(const std::string& title, const std::string& text)> ask;
    std::function<void(const std::string& url)> open;
};
// libcurl, the system message box and xdg-open.
UpdateCheckSeams system_update_seams();

enum class UpdateOutcome { GoOn, Quit };

// Quit only when a newer installer was offered, the user said Yes and its
// address went to the browser. An empty listing address skips the check.
// Silent: nothing is printed or written.
UpdateOutcome check_for_update(const std::string& listing_url, const UpdateCheckSeams& seams,
                               InstallerVersion current = PROGRAM_VERSION);
// The build's listing address (QUORVAN_UPDATE_LISTING_URL) with the system seams.
UpdateOutcome check_for_update();

}  // namespace quorvan
