#include "app_working_dir.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "database/memories.hpp"
#include "database/settings_store.hpp"

namespace quorvan::testing {

void AppWorkingDir::SetUp() {
    previous_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvan_app_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
}

void AppWorkingDir::TearDown() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

App AppWorkingDir::load() {
    AppEnvironment env;
    env.list_serial_ports = [this] { return serial_ports_; };
    env.list_audio_devices = [this] { return sound_cards_; };
    env.clock = &clock_;
    env.write_settings_rows = [](const std::vector<std::pair<std::string, std::string>>& rows) {
        return write_settings_rows(rows);
    };
    return load_app(env);
}

void AppWorkingDir::store(const std::vector<std::pair<std::string, std::string>>& rows) {
    init_database();
    ASSERT_EQ(write_settings_rows(rows), std::nullopt);
}

void AppWorkingDir::write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string AppWorkingDir::read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace quorvan::testing
