#pragma once
// The program's version, fixed once at start-up.
#include <string>

namespace quorvan {

// Sets the version to 18.0.9 unless it is set already.
void set_app_version();
// The version text; "16.1.2" while it has not been set.
std::string version_text();

}  // namespace quorvan
