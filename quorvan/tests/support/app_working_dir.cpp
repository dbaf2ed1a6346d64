/*
 * Loads an App on the fixture's simulated devices and clock while its settings go through the real
 * database code, and reads and writes raw files by name for the tests to compare.
 */
#include "app_working_dir.hpp"

#include <fstream>
#include <sstream>

#include "console_tap.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"

namespace testsupport {

using namespace quorvan;

App AppWorkingDir::load() {
    AppEnvironment env;
    // Both list callbacks read the fixture's members when called, so a test can change them before
    // loading.
    env.list_serial_ports = [this] { return serial_ports_; };
    env.list_audio_devices = [this] { return sound_cards_; };
    env.clock = &clock_;
    env.write_settings_rows = [](const std::vector<std::pair<std::string, std::string>>& rows) {
        return write_settings_rows(rows);
    };
    return load_app(env);
}

App AppWorkingDir::load_quietly() {
    ConsoleTap quiet(false);
    return load();
}

void AppWorkingDir::store(const std::vector<std::pair<std::string, std::string>>& rows) {
    init_database();
    // A failure here ends only this helper; the calling test runs on.
    ASSERT_EQ(write_settings_rows(rows), std::nullopt);
}

void AppWorkingDir::write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string AppWorkingDir::read_file(const std::string& name) {
    // A missing file reads as an empty string.
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
