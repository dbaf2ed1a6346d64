#pragma once
#include <string>

namespace platform::gui {

// A modal Yes/No question; works before any window exists. No display, no
// answer or a failure counts as No.
bool ask_yes_no(const std::string& title, const std::string& message,
                const std::string& yes_text = "Oui", const std::string& no_text = "Non");

// Opens an address in the system browser (platform::open_url): xdg-open gets
// the address as one argument, never through a shell. False when it could
// not be started or the address looks like an option.
bool open_url(const std::string& url);

}  // namespace platform::gui
