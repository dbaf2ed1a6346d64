#pragma once
// Local help pages in the system browser.
#include <string>
#include <string_view>

#include "platform/gui/context.hpp"

namespace quorvan {

// The "file://" address of a file of the working directory, percent-encoded;
// empty when the working directory cannot be read.
std::string working_dir_file_url(std::string_view file_name);

// Has the toolkit open that address at the end of the frame; nothing when the
// working directory cannot be read. A missing file is the browser's business.
void open_file_in_browser(std::string_view file_name, platform::gui::GuiContext& ctx);

}  // namespace quorvan
