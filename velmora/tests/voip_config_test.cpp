/*
 * Pins down how the VoIP configuration is read from text, written back and kept on disk. The text
 * tests pass strings straight to the parser and compare serializer output byte for byte, building
 * their JSON from small helpers. The file tests share a fixture that gives each test its own
 * folder and a path inside it, and then check both the returned configuration and the bytes left
 * on disk. Comparisons against the default configuration tie the two groups together, since a
 * refused or missing file must yield exactly those defaults.
 */
#include "main/voip_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace velmora;

namespace {

// Compared byte for byte, so indentation, key order and the absence of a final newline all count.
// The two roles mirror each other: the server's local port 50003 is the client's remote port, and
// the reverse for 50004.
const char* DEFAULT_TEXT = R"({
  "active_mode": "Client",
  "server": {
    "local_port": "50003",
    "remote_ip": "127.0.0.1",
    "remote_port": "50004",
    "selected_input": "Default",
    "selected_output": "Default"
  },
  "client": {
    "local_port": "50004",
    "remote_ip": "127.0.0.1",
    "remote_port": "50003",
    "selected_input": "Default",
    "selected_output": "Default"
  }
})";

// The extra text lands right after the opening brace and must bring its own trailing comma: "z":
// 3.5, gives {"z": 3.5, "local_port": ... Nothing is escaped, so a case can put raw bytes into the
// port.
std::string role(const std::string& port, const std::string& extra = "") {
    return R"({)" + extra + R"("local_port": ")" + port +
           R"(", "remote_ip": "10.0.0.1", "remote_port": "1", "selected_input": "Mic", "selected_output": "Spk"})";
}

// The mode is pasted in unquoted, so callers supply the quotes themselves, and passing 0 yields a
// number instead of a string. The client text comes last before the closing brace, which lets
// cases append further top-level keys to it.
std::string file(const std::string& mode, const std::string& server, const std::string& client) {
    return R"({"active_mode": )" + mode + R"(, "server": )" + server + R"(, "client": )" + client + "}";
}

}  // namespace

TEST(VoipConfig, DefaultsAreWrittenInTheExactPrettyForm) {
    EXPECT_EQ(serialize_voip_config(default_voip_config()), DEFAULT_TEXT);
    EXPECT_EQ(parse_voip_config(DEFAULT_TEXT), default_voip_config());
}

TEST(VoipConfig, ReadingRules) {
    const std::string ok_s = role("7000"), ok_c = role("7001");
    // An accepted row has to use mode Server, ports 7000 and 7001 and output Spk, because the loop
    // checks those values. Repeats are tolerated for unknown keys but refused for known ones, even
    // when both values are equal. In the invalid UTF-8 row, C3 opens a two-byte sequence that "("
    // cannot continue.
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"plain", file(R"("Server")", ok_s, ok_c), true},
        {"roles in reverse order", R"({"client": )" + ok_c + R"(, "server": )" + ok_s + R"(, "active_mode": "Server"})", true},
        {"unknown keys of any type", R"({"x": [1, {"y": null}], "active_mode": "Server", "server": )" +
                                         role("7000", R"("z": 3.5, )") + R"(, "client": )" + ok_c + "}", true},
        {"trailing white space", file(R"("Server")", ok_s, ok_c) + "\r\n\t ", true},
        {"repeated unknown key", R"({"x": 1, "x": 2, "active_mode": "Server", "server": )" + ok_s + R"(, "client": )" + ok_c + "}", true},
        {"lower-case role", file(R"("server")", ok_s, ok_c), false},
        {"role not a string", file("0", ok_s, ok_c), false},
        {"missing client", R"({"active_mode": "Server", "server": )" + ok_s + "}", false},
        {"missing role key", file(R"("Server")", ok_s, R"({"local_port": "1", "remote_ip": "", "remote_port": "", "selected_input": ""})"), false},
        {"repeated top key", R"({"active_mode": "Server", "active_mode": "Client", "server": )" + ok_s + R"(, "client": )" + ok_c + "}", false},
        {"repeated role key", file(R"("Server")", role("7000", R"("local_port": "9", )"), ok_c), false},
        {"port as a number", file(R"("Server")", ok_s, R"({"local_port": 5, "remote_ip": "", "remote_port": "", "selected_input": "", "selected_output": ""})"), false},
        {"role settings not an object", file(R"("Server")", ok_s, "[]"), false},
        {"not an object", "[1]", false},
        {"trailing data", file(R"("Server")", ok_s, ok_c) + " {}", false},
        {"byte-order mark", "\xEF\xBB\xBF" + file(R"("Server")", ok_s, ok_c), false},
        {"invalid UTF-8", file(R"("Server")", role("7\xC3("), ok_c), false},
        {"malformed", "{\"active_mode\": ", false},
        {"empty", "", false},
        {"peer networks given", file(R"("Server")", ok_s, ok_c + R"(, "allowed_peers": "10.0.0.0/8")"), true},
        {"peer networks not a string", file(R"("Server")", ok_s, ok_c + R"(, "allowed_peers": ["10.0.0.0/8"])"), false},
        {"peer networks twice", file(R"("Server")", ok_s, ok_c + R"(, "allowed_peers": "", "allowed_peers": "")"), false},
    };
    for (const auto& c : cases) {
        auto got = parse_voip_config(c.text);
        EXPECT_EQ(got.has_value(), c.accepted) << c.name;
        // EXPECT_EQ does not stop the test, so an empty result must be kept from being
        // dereferenced here. A text accepted by mistake is reported once, without further field
        // errors.
        if (got && c.accepted) {
            EXPECT_EQ(got->active_mode, VoipRole::Server) << c.name;
            EXPECT_EQ(got->server.local_port, "7000") << c.name;
            EXPECT_EQ(got->client.local_port, "7001") << c.name;
            EXPECT_EQ(got->client.selected_output, "Spk") << c.name;
        }
    }
}

TEST(VoipConfig, PeerNetworksAreWrittenOnlyWhenTheFileHadThem) {
    VoipConfig c = default_voip_config();
    EXPECT_EQ(c.allowed_peers, std::nullopt);
    c.allowed_peers = "192.168.1.0/24;203.0.113.7";
    const std::string text = serialize_voip_config(c);
    // The leading brace and comma close the client object, which shows that the key comes last and
    // at the top level.
    EXPECT_TRUE(text.ends_with("  },\n  \"allowed_peers\": \"192.168.1.0/24;203.0.113.7\"\n}")) << text;
    EXPECT_EQ(parse_voip_config(text), c);
}

TEST(VoipConfig, EscapesOnlyWhatJsonRequiresAndReadsItBack) {
    VoipConfig c = default_voip_config();
    c.active_mode = VoipRole::Server;
    // Mixes characters JSON must escape (quote, backslash, newline, control byte 1) with é, which
    // it need not.
    c.server.selected_input = "Micro \"USB\" \\ é\n\x01";
    const std::string text = serialize_voip_config(c);
    EXPECT_NE(text.find(R"("selected_input": "Micro \"USB\" \\ é\n\u0001")"), std::string::npos) << text;
    EXPECT_EQ(parse_voip_config(text), c);
}

class VoipConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps tests running at the same time out of each other's
        // folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora_cfg_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // Only the path is set; no file exists until a test writes one.
        path_ = dir_ / VOIP_CONFIG_FILE;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Binary mode keeps line endings unchanged. The temporary stream closes at the end of the
    // statement, so the bytes are on file before the next load.
    void write(const std::string& s) { std::ofstream(path_, std::ios::binary) << s; }
    // Yields an empty string when the file cannot be opened.
    std::string read() {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir_, path_;
};

TEST_F(VoipConfigFile, MissingFileGivesDefaultsAndCreatesNothing) {
    EXPECT_EQ(load_voip_config(path_), default_voip_config());
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(VoipConfigFile, RefusedFileGivesWholeDefaultsAndIsLeftUntouched) {
    // The client is absent while the server part is valid, so port 7000 would show up if the
    // loader merged what it could read with the defaults.
    const std::string partial = R"({"active_mode": "Server", "server": )" + role("7000") + "}";
    write(partial);
    EXPECT_EQ(load_voip_config(path_), default_voip_config());
    EXPECT_EQ(read(), partial);
}

TEST_F(VoipConfigFile, SaveRewritesWholeFileInFixedOrderWithoutExtraKeysOrNewline) {
    write(R"({"client": )" + role("7001", R"("extra": 1, )") + R"(, "server": )" + role("7000") +
          R"(, "active_mode": "Server", "zz": true})" + "\n");
    VoipConfig c = load_voip_config(path_);
    // The default port is 50003, so 7000 proves the file was accepted. Otherwise the test would go
    // on to save mere defaults.
    ASSERT_EQ(c.server.local_port, "7000");
    save_voip_config(c, path_);
    EXPECT_EQ(read(), serialize_voip_config(c));
    EXPECT_EQ(read().find("extra"), std::string::npos);
    EXPECT_EQ(read().back(), '}');
    // Position 0 means the file begins with this text, although the input had the roles reversed
    // and the mode last.
    EXPECT_EQ(read().find(R"({
  "active_mode": "Server",
  "server": {
    "local_port": "7000",)"), 0u);
}

TEST_F(VoipConfigFile, SaveIntoMissingFolderIsSilent) {
    save_voip_config(default_voip_config(), dir_ / "nope" / VOIP_CONFIG_FILE);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nope"));
}

TEST_F(VoipConfigFile, SaveReplacesTheFileWholeAndAFailedSaveLeavesTheOldOne) {
    write("old");
    // A second name for the old file: a save that truncated in place would change it too.
    const auto link = dir_ / "old_link";
    std::filesystem::create_hard_link(path_, link);
    save_voip_config(default_voip_config(), path_);
    EXPECT_EQ(read(), serialize_voip_config(default_voip_config()));
    std::ifstream old(link, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    // The two entries are the configuration and old_link; a leftover temporary file would be a
    // third.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2) << "no temporary file left";

    // The temporary file cannot be made: nothing written, the old file stays.
    auto temp = path_;
    temp += ".tmp";
    // A directory occupying the temporary name prevents a file from being opened there for
    // writing.
    std::filesystem::create_directory(temp);
    VoipConfig c = default_voip_config();
    // Differs from the defaults already on disk, so a write that got through would be noticed.
    c.active_mode = VoipRole::Server;
    save_voip_config(c, path_);
    EXPECT_EQ(read(), serialize_voip_config(default_voip_config()));
}

TEST_F(VoipConfigFile, RefusedFileIsKeptAsideBeforeTheDefaultsAreSaved) {
    auto bad = path_;
    bad += ".bad";
    auto none = load_voip_config_keeping_bad(path_);
    EXPECT_EQ(none.status, std::nullopt) << "no file is no fault";
    EXPECT_FALSE(std::filesystem::exists(bad));

    write("{\"active_mode\": \"Client\", cut");
    auto loaded = load_voip_config_keeping_bad(path_);
    EXPECT_EQ(loaded.config, default_voip_config());
    // Must be fatal, since the next line dereferences the status.
    ASSERT_TRUE(loaded.status);
    EXPECT_NE(loaded.status->find("voip_config.json.bad"), std::string::npos) << *loaded.status;
    // This save replaces the refused file, so its text has to be set aside during the load, before
    // this point.
    save_voip_config(loaded.config, path_);
    EXPECT_EQ(read(), serialize_voip_config(default_voip_config()));
    std::ifstream kept(bad, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"active_mode\": \"Client\", cut");

    EXPECT_EQ(load_voip_config_keeping_bad(path_).status, std::nullopt) << "the saved defaults read back";
}
