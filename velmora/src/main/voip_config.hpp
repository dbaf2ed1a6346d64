#pragma once
// The node's settings file: its role and one set of network and device
// settings per role.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class VoipRole { Server = 0, Client = 1 };

struct RoleSettings {
    std::string local_port;
    std::string remote_ip;
    std::string remote_port;
    std::string selected_input;
    std::string selected_output;
    bool operator==(const RoleSettings&) const = default;
};

struct VoipConfig {
    VoipRole active_mode = VoipRole::Client;
    RoleSettings server;
    RoleSettings client;
    bool operator==(const VoipConfig&) const = default;

    RoleSettings& active() { return active_mode == VoipRole::Server ? server : client; }
    const RoleSettings& active() const { return active_mode == VoipRole::Server ? server : client; }
};

inline constexpr const char* VOIP_CONFIG_FILE = "voip_config.json";

VoipConfig default_voip_config();

// Strict reading: nullopt for anything the rules refuse (the caller falls back
// to the defaults as a whole, never merging what could be read).
std::optional<VoipConfig> parse_voip_config(std::string_view text);
// The exact pretty form of the file.
std::string serialize_voip_config(const VoipConfig& config);

// Never fails: any problem gives the defaults.
VoipConfig load_voip_config(const std::filesystem::path& path = VOIP_CONFIG_FILE);
// Failures are dropped silently; the in-memory configuration stays as it is.
void save_voip_config(const VoipConfig& config, const std::filesystem::path& path = VOIP_CONFIG_FILE);

}  // namespace velmora
