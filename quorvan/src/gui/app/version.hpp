#pragma once
// The program's version, fixed once at start-up.
#include <optional>
#include <string>

namespace quorvan {

// Sets the version to 18.0.9 unless it is set already.
void set_app_version();
// The version text; "16.1.2" while it has not been set.
std::string version_text();
// The version when set; the start-up title has its own stand-in.
std::optional<std::string> app_version();

}  // namespace quorvan
