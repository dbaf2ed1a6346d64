#pragma once
// An App loaded in a fresh working directory of its own, with fixed serial
// ports and sound cards and a fake clock.
#include <string>
#include <utility>
#include <vector>

#include "gui/app/app.hpp"
#include "platform/clock.hpp"
#include "working_dir.hpp"

namespace testsupport {

class AppWorkingDir : public WorkingDirTest {
protected:
    quorvan::App load();
    // `load`, its console lines kept out of the test log.
    quorvan::App load_quietly();
    // Rows put in the settings table before a load (the table is created first).
    void store(const std::vector<std::pair<std::string, std::string>>& rows);
    void write_file(const std::string& name, const std::string& bytes);
    std::string read_file(const std::string& name);

    std::vector<std::string> serial_ports_{"/dev/ttyUSB7", "/dev/ttyACM0"};
    quorvan::AudioDeviceList sound_cards_;
    platform::FakeClock clock_;
};

}  // namespace testsupport

// The earlier spelling, until the last tests that use it move to testsupport.
namespace quorvan::testing {
using testsupport::AppWorkingDir;
}  // namespace quorvan::testing
