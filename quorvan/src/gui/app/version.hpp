#pragma once
// The program's version, fixed once at start-up.
#include <cstdint>
#include <optional>
#include <string>

namespace quorvan {

// The one place the version is written; the text and the update check's
// comparison are both made from it.
struct ProgramVersion {
    std::uint32_t major, minor, patch;
};
inline constexpr ProgramVersion kProgramVersion{18, 0, 9};

// Sets the version text from kProgramVersion unless it is set already.
void set_app_version();
// The version text; "16.1.2" while it has not been set.
std::string version_text();
// The version when set; the start-up title has its own stand-in.
std::optional<std::string> app_version();

}  // namespace quorvan
