#pragma once
// What a control calls after changing a setting.
#include <functional>

namespace quorvan {

struct App;

// save_settings by default; tests count the saves instead.
using AppSaver = std::function<void(const App&)>;
const AppSaver& default_app_saver();

}  // namespace quorvan
