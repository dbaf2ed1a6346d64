#pragma once
// Opening addresses in the system browser.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Every byte of `path` but ASCII letters, digits, "-", ".", "_", "~" and "/"
// as "%" and two upper-case hex digits (UTF-8 bytes one by one).
std::string percent_encode_path(std::string_view path);

// "file://" followed by the encoded absolute path; a relative path is taken
// from the current directory. Empty when that directory cannot be read.
std::string file_url(const std::filesystem::path& path);

// Starts `xdg-open` (looked up on PATH) with the address as its only argument,
// never through a shell, and does not wait for it. The child gets none of our
// descriptors but the standard ones. False when the address is empty or looks
// like an option, or the program could not be started.
bool open_url(const std::string& url);

}  // namespace platform
