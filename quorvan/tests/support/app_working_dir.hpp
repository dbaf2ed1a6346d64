#pragma once
// Each test runs in a fresh temporary working directory, since the App's
// files ("memories.db", "info.txt", "waterfall_history.bin") are relative.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/app/app.hpp"
#include "platform/clock.hpp"

namespace quorvan::testing {

class AppWorkingDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // load_app with fixed serial ports and sound cards and a fake clock.
    App load();
    // Rows put in the settings table before a load (the table is created first).
    void store(const std::vector<std::pair<std::string, std::string>>& rows);
    void write_file(const std::string& name, const std::string& bytes);
    std::string read_file(const std::string& name);

    std::filesystem::path dir_;
    std::filesystem::path previous_;
    std::vector<std::string> serial_ports_{"/dev/ttyUSB7", "/dev/ttyACM0"};
    AudioDeviceList sound_cards_;
    platform::FakeClock clock_;
};

}  // namespace quorvan::testing
