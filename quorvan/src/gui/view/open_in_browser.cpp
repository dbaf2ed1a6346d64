#include "gui/view/open_in_browser.hpp"

#include <filesystem>
#include <system_error>

#include "platform/open_url.hpp"

namespace quorvan {

std::string working_dir_file_url(std::string_view file_name) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec || cwd.empty()) return {};
    // The name is UTF-8 text, and so are paths here: its bytes go in as they are.
    return platform::file_url(cwd / std::filesystem::path(std::string(file_name)));
}

void open_file_in_browser(std::string_view file_name, platform::gui::GuiContext& ctx) {
    std::string url = working_dir_file_url(file_name);
    if (!url.empty()) ctx.open_url(std::move(url));
}

}  // namespace quorvan
