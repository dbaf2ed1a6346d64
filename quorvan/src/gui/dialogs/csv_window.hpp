#pragma once
// The CSV backups window: a block per table of "memories.db" with its file
// path and its export and import buttons, and the status of the last one.
#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/app/app.hpp"
#include "platform/clock.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void csv_window_contents(App& app, platform::gui::GuiContext& ctx);

// The button pairs of the three blocks, in the current row.
void settings_csv_buttons(const char* export_caption, App& app, const char* import_caption,
                          platform::Clock& clock = platform::system_clock());
void memories_csv_buttons(const char* export_caption, const char* import_caption, App& app);
void eibi_csv_buttons(const char* export_caption, const char* import_caption, App& app);

// Each sets csv_status to its success text or to "<status_error>: <why>".
void export_settings_csv(App& app);
// On success every row of the table is applied to the running App with the
// read rules of start-up (the frequency through set_frequency); nothing is saved.
void import_settings_csv(App& app, platform::Clock& clock = platform::system_clock());
void export_memories_csv(App& app);
// On success the memory list is read again (the defaults when none is left).
void import_memories_csv(App& app);
void export_eibi_csv(App& app);
// On success both EiBi lists are searched again.
void import_eibi_csv(App& app);

// "[+|-]digits" within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view s);

}  // namespace quorvan
