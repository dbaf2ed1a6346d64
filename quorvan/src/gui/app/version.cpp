/*
 * Builds the dotted version text from kProgramVersion once and hands out copies of it.
 */
#include "gui/app/version.hpp"

#include <mutex>
#include <optional>

namespace quorvan {

namespace {
std::once_flag g_version_once;
std::optional<std::string> g_app_version;
}  // namespace

void set_app_version() {
    // Guards the write only: readers take no lock, so the first call must finish before other
    // threads read.
    std::call_once(g_version_once, [] {
        g_app_version = std::to_string(kProgramVersion.major) + "." + std::to_string(kProgramVersion.minor) +
                        "." + std::to_string(kProgramVersion.patch);
    });
}

std::optional<std::string> app_version() { return g_app_version; }

std::string version_text() { return g_app_version ? *g_app_version : std::string("16.1.2"); }

}  // namespace quorvan
