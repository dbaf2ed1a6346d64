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
    // The networks a Server learns its peer from, as "a.b.c.d/n;..." text.
    // Absent from files that predate it: such a file reads the default and is
    // written back without the key.
    std::optional<std::string> allowed_peers;
    bool operator==(const VoipConfig&) const = default;

    RoleSettings& active() { return active_mode == VoipRole::Server ? server : client; }
    const RoleSettings& active() const { return active_mode == VoipRole::Server ? server : client; }
};

inline constexpr const char* VOIP_CONFIG_FILE = "voip_config.json";
// Where a file that cannot be read as a configuration is kept, beside it.
inline constexpr const char* BAD_CONFIG_SUFFIX = ".bad";

// Loopback, private, carrier-grade NAT and link-local ranges: a peer on the
// home network or behind a VPN is learned, the open internet is not.
inline constexpr const char* DEFAULT_ALLOWED_PEERS =
    "127.0.0.0/8;10.0.0.0/8;172.16.0.0/12;192.168.0.0/16;100.64.0.0/10;169.254.0.0/16";

VoipConfig default_voip_config();

// Strict reading: nullopt for anything the rules refuse (the caller falls back
// to the defaults as a whole, never merging what could be read).
std::optional<VoipConfig> parse_voip_config(std::string_view text);
// The exact pretty form of the file.
std::string serialize_voip_config(const VoipConfig& config);

struct LoadedConfig {
    VoipConfig config;
    // Set when a file was there but refused: says where it was kept.
    std::optional<std::string> status;
};

// Never fails: any problem gives the defaults. A file that is there but
// refused is copied to its ".bad" name first, so the next save loses nothing.
LoadedConfig load_voip_config_keeping_bad(const std::filesystem::path& path = VOIP_CONFIG_FILE);
VoipConfig load_voip_config(const std::filesystem::path& path = VOIP_CONFIG_FILE);
// Written to a temporary file beside it and renamed over it, so a crash
// leaves the old file or the new one. Failures are dropped silently; the
// in-memory configuration stays as it is.
void save_voip_config(const VoipConfig& config, const std::filesystem::path& path = VOIP_CONFIG_FILE);

}  // namespace velmora
