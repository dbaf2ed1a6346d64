/*
 * Runs the whole node, from saved settings to sound streams and link, on SDL's dummy audio driver,
 * and draws its window without a backend. Each fixture test builds an app on a file in its own
 * temporary directory, then starts and stops streaming and watches the shared flags, status text,
 * thread count or datagrams. Stream closes may finish on another thread, so the fixture waits for
 * them before the next test and before SDL shuts down. The window's texts and colours are checked
 * as plain functions.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "main/voip_app.hpp"
#include "main/voip_window.hpp"
#include "child_process.hpp"
#include "platform/gui/fake_context.hpp"

using namespace velmora;
using namespace std::chrono_literals;

// Libraries under the sound layer keep a few allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus\nleak:libpulse\n"; }

namespace {

// SDL's dummy driver: one capture and one playback device, silence at real-time pace.
constexpr const char* DUMMY_IN = "System audio capture device";
constexpr const char* DUMMY_OUT = "System audio output device";

class VoipAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL picks its audio driver during initialisation, so the environment variable has to be
        // set before this call.
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    // A stream's close left to its own thread must end before SDL goes down,
    // or both close the device.
    static void TearDownTestSuite() {
        testsupport::poll_until(5000ms, [] { return platform::pending_audio_closes() == 0; }, 10ms);
        SDL_Quit();
    }
    void SetUp() override {
        // The process id and test name keep runs side by side from sharing a settings file.
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora_app_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // The test driver has one output: a close still running would refuse the next test's open.
    void TearDown() override {
        testsupport::poll_until(5000ms, [] { return platform::pending_audio_closes() == 0; }, 10ms);
        std::filesystem::remove_all(dir_);
    }

    std::unique_ptr<VoipApp> make_app(const std::string& name, VoipRole role, const std::string& local,
                                      const std::string& remote) {
        auto app = create_voip_app(dir_ / (name + ".json"));
        app->config.active_mode = role;
        RoleSettings& r = app->config.active();
        // The fields are filled by position: local port, remote address, remote port, input
        // device, output device. This changes the settings in memory and writes no file.
        r = {local, "127.0.0.1", remote, DUMMY_IN, DUMMY_OUT};
        return app;
    }
    std::string file_text(const std::string& name) {
        // A missing file reads as an empty string, so comparing with the expected text also proves
        // that the file was written.
        std::ifstream in(dir_ / (name + ".json"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir_;
};

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds within = 5000ms) {
    return testsupport::poll_until(within, cond, 10ms);
}

std::uint16_t free_port() {
    asio::io_context io;
    // The socket closes on return, which releases the port for the node to bind.
    udp::socket s(io, udp::endpoint(udp::v4(), 0));
    return s.local_endpoint().port();
}

// Threads of this process, the sound layer's own device threads left out.
int own_threads() {
    int n = 0;
    // Each entry here is one thread of the process, and its comm file holds the thread's name, by
    // which SDL's device threads are left out.
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("SDLAudio", 0) != 0) ++n;
    }
    return n;
}

}  // namespace

// One thread for the receive and keep-alive tasks from the start, one more for
// the send task's wait while streaming; STOP and the node's end join them.
TEST_F(VoipAppTest, TheNodeRunsTheThreadsItsTasksNeedAndJoinsThem) {
    // Counts are taken relative to this one, since the test process may already have other
    // threads.
    const int before = own_threads();
    auto app = make_app("t", VoipRole::Server, "0", "1");
    EXPECT_EQ(own_threads(), before + 1);
    start_streaming(*app);
    ASSERT_TRUE(app->streaming->load()) << app->voip_status.value_or("");
    // The sound layer names its device threads once they run.
    EXPECT_TRUE(eventually([&] { return own_threads() == before + 2; })) << own_threads() - before;
    stop_streaming(*app);
    EXPECT_TRUE(eventually([&] { return own_threads() == before + 1; })) << own_threads() - before;
    start_streaming(*app);
    ASSERT_TRUE(app->streaming->load());
    app.reset();  // closing while streaming
    EXPECT_TRUE(eventually([&] { return own_threads() == before; })) << own_threads() - before;
}

TEST_F(VoipAppTest, StartWithUnknownDevicesSavesAndStaysStopped) {
    // The default settings name devices that the dummy driver does not offer, so START fails at
    // the device lookup. The settings are still written, which shows that saving does not depend
    // on a successful start.
    auto app = create_voip_app(dir_ / "a.json");
    EXPECT_EQ(app->config, default_voip_config());
    EXPECT_EQ(app->input_device_names, std::vector<std::string>{DUMMY_IN});
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.json"));
    start_streaming(*app);
    EXPECT_EQ(file_text("a"), serialize_voip_config(default_voip_config()));
    EXPECT_EQ(app->voip_status, std::optional<std::string>(DEVICES_NOT_FOUND));
    EXPECT_FALSE(app->streaming->load());
    EXPECT_FALSE(app->input_stream);
}

TEST_F(VoipAppTest, AFileThatDoesNotReadIsKeptAsideAndTheStatusLineSaysSo) {
    // The text is valid JSON, but a number is not accepted as the mode. The app falls back to the
    // defaults, and the file's name with .bad added appears in the status line.
    std::ofstream(dir_ / "b.json", std::ios::binary) << "{\"active_mode\": 1}";
    auto app = create_voip_app(dir_ / "b.json");
    EXPECT_EQ(app->config, default_voip_config());
    ASSERT_TRUE(app->voip_status);
    EXPECT_NE(app->voip_status->find("b.json.bad"), std::string::npos) << *app->voip_status;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "b.json.bad"));
}

TEST_F(VoipAppTest, BadOrBusyPortKeepsTheNodeStoppedWithAStatus) {
    auto app = make_app("a", VoipRole::Server, "abc", "1");
    start_streaming(*app);
    EXPECT_EQ(app->voip_status, std::optional<std::string>("Erreur: Port local invalide."));
    EXPECT_FALSE(app->streaming->load());
    // A refused port must leave no stream open and no link behind, or the next START would meet
    // leftovers of this one.
    EXPECT_FALSE(app->input_stream || app->output_stream || app->link);

    asio::io_context io;
    // Held open for the rest of the test, so the port stays busy until the settings move away from
    // it.
    udp::socket taken(io, udp::endpoint(udp::v4(), 0));
    app->config.server.local_port = std::to_string(taken.local_endpoint().port());
    start_streaming(*app);
    ASSERT_TRUE(app->voip_status);
    EXPECT_NE(app->voip_status->find("indisponible"), std::string::npos);
    EXPECT_FALSE(app->streaming->load());

    app->config.server.local_port = "0";  // the next START clears the text and succeeds
    start_streaming(*app);
    EXPECT_FALSE(app->voip_status);
    EXPECT_TRUE(app->streaming->load());
    stop_streaming(*app);
}

TEST_F(VoipAppTest, PeerLightsTheDotAndStopThenStartAtOnceRebinds) {
    // The peer has to know where to send, so the port is fixed in advance instead of being left to
    // the system with "0".
    const auto port = free_port();
    auto server = make_app("s", VoipRole::Server, std::to_string(port), "1");
    asio::io_context io;
    udp::socket peer(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    // receive_from then returns an error at once when nothing is waiting, which lets the polling
    // loop below keep to its time limit.
    peer.non_blocking(true);
    const udp::endpoint node(asio::ip::make_address_v4("127.0.0.1"), port);
    const std::uint8_t keepalive[] = {1, 0, 0, 0};

    start_streaming(*server);
    ASSERT_TRUE(server->streaming->load()) << server->voip_status.value_or("");
    EXPECT_FALSE(server->peer_heard->load());  // yellow until the peer is heard
    peer.send_to(asio::buffer(keepalive), node);
    EXPECT_TRUE(eventually([&] { return server->peer_heard->load(); }));
    // Silence from the dummy capture still flows as audio to the learned peer.
    std::uint8_t buf[2048];
    udp::endpoint from;
    std::size_t audio = 0;
    eventually([&] {
        asio::error_code ec;
        std::size_t n = peer.receive_from(asio::buffer(buf), from, 0, ec);
        // Index 0 marks audio, and more than 20 bytes means that data follows the header;
        // keep-alives start with 1 and are passed over.
        if (!ec && n > 20 && buf[0] == 0) ++audio;
        return audio >= 3;
    });
    EXPECT_GE(audio, 3u);

    stop_streaming(*server);
    EXPECT_FALSE(server->streaming->load());
    // Read without polling: the light must already be out when stop_streaming returns.
    EXPECT_FALSE(server->peer_heard->load());
    EXPECT_FALSE(server->input_stream || server->output_stream);
    // These datagrams reach a stopped node. A receive task still alive would light the dot again
    // during the pause.
    for (int i = 0; i < 5; ++i) peer.send_to(asio::buffer(keepalive), node);  // the peer goes on sending
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(server->peer_heard->load());
    // Binding the same port again succeeds only if STOP has really released it.
    start_streaming(*server);
    EXPECT_TRUE(server->streaming->load()) << server->voip_status.value_or("");
    EXPECT_FALSE(server->voip_status);
    peer.send_to(asio::buffer(keepalive), node);
    EXPECT_TRUE(eventually([&] { return server->peer_heard->load(); }));
}

TEST(VoipWindow, RowsTextsAndColours) {
    EXPECT_EQ(panel_colour(VoipRole::Server), (Rgb{35, 10, 10}));
    EXPECT_EQ(panel_colour(VoipRole::Client), (Rgb{10, 25, 35}));
    EXPECT_STREQ(role_heading(VoipRole::Server), "STATION RADIO (SERVEUR)");
    EXPECT_STREQ(role_heading(VoipRole::Client), "OPÉRATEUR DISTANT (CLIENT)");
    struct {
        bool streaming, heard;
        Rgb want;
    } dots[] = {{false, false, {96, 96, 96}}, {true, false, {255, 215, 0}}, {true, true, {0, 255, 0}}, {false, true, {0, 255, 0}}};
    // The peer's flag alone decides green, even when not streaming; yellow needs streaming without
    // a peer.
    for (auto d : dots) EXPECT_EQ(indicator_colour(d.streaming, d.heard), d.want);
    EXPECT_STREQ(link_button_text(false), "🟢 START");
    EXPECT_STREQ(link_button_text(true), "🔴 STOP");
    EXPECT_FLOAT_EQ(level_fraction(0), 0.f);
    EXPECT_FLOAT_EQ(level_fraction(57), 0.57f);
    // The level itself may go past 100, so the bar's fraction is capped at 1.
    EXPECT_FLOAT_EQ(level_fraction(120), 1.f);

    VoipConfig c = default_voip_config();
    // The rows point into the settings themselves, so c must outlive them, and they are fetched
    // again after the role changes. The client gets three rows; the server gets two, with a fixed
    // text in place of a target address.
    auto rows = network_rows(c);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].label, "IP Radio:");
    EXPECT_EQ(rows[2].value, &c.client.remote_port);
    c.active_mode = VoipRole::Server;
    rows = network_rows(c);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, &c.server.local_port);
    EXPECT_EQ(rows[1].label, "IP Cible:");
    EXPECT_EQ(rows[1].fixed, "DYNAMIQUE (Auto)");
}

// Headless frames: no backend, input through the event queue.
TEST_F(VoipAppTest, PickingTheOtherRoleSavesAtTheEndOfThatFrameAndOnlyStreamingFramesAskForTheNext) {
    auto app = create_voip_app(dir_ / "w.json");
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing its own settings file into the working directory.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 540);
    unsigned char* px;
    int w, h;
    // With no backend to do it, this call builds the font atlas that ImGui needs before its first
    // frame.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    // One complete window pass; the result says whether the user changed a setting during it.
    auto frame = [&] {
        io.DeltaTime = 1.f / 30;
        ImGui::NewFrame();
        bool edited = update_voip_window(*app, ctx);
        ImGui::Render();
        return edited;
    };
    EXPECT_FALSE(frame());
    EXPECT_TRUE(ctx.repaints().empty()) << "stopped, the next frame waits for input";
    // Only the flag is set, with no stream or link started, because the window's request for
    // another frame is all that is looked at here.
    app->streaming->store(true);  // the bars move: the next frame comes 30 ms later
    EXPECT_FALSE(frame());
    using Repaint = platform::gui::FakeGuiContext::Repaint;
    EXPECT_EQ(ctx.repaints(), (std::vector<Repaint>{{platform::gui::ROOT_VIEWPORT, 30ms}}));
    app->streaming->store(false);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "w.json"));
    // "RADIO" sits right of "RÔLE :" on the role row; find it by sweeping the row.
    bool saved = false;
    // Press and release go into separate frames because an ImGui button normally acts on release.
    // The grid has 20 by 8 points, so at most 320 frames are drawn, and the sweep ends at the
    // first reported edit.
    for (float x = 40; x < 200 && !saved; x += 8) {
        for (float y = 35; y < 80 && !saved; y += 6) {
            io.AddMousePosEvent(x, y);
            io.AddMouseButtonEvent(0, true);
            bool a = frame();
            io.AddMouseButtonEvent(0, false);
            bool b = frame();
            saved = a || b;
        }
    }
    ASSERT_TRUE(saved);
    EXPECT_EQ(app->config.active_mode, VoipRole::Server);
    // Reading the file back shows that the choice reached the disk and not just the settings in
    // memory.
    EXPECT_EQ(load_voip_config(dir_ / "w.json").active_mode, VoipRole::Server);
    // With the mouse button up and no new input, an edit must not be reported twice.
    EXPECT_FALSE(frame());
    ImGui::DestroyContext();
}
