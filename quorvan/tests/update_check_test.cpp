/*
 * Tests the update check at three depths: the scan of a listing for installer names, the decision
 * whether to ask and open, and the real fetch over sockets. Recorder hands out seams whose lambdas
 * write back into it, so a test runs the check and then reads what was fetched, asked and opened.
 * ListingServer answers from a thread of its own, and the slow and end-to-end tests put
 * fetch_listing into the fetch seam to join both halves. The last tests turn to help pages, whose
 * file address is built from the current directory.
 */
#include "main/update_check.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "gui/view/open_in_browser.hpp"
#include "platform/clock.hpp"
#include "platform/gui/fake_context.hpp"
#include "platform/open_url.hpp"
#include "working_dir.hpp"

using namespace quorvan;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The rows bracket PROGRAM_VERSION: 18.0.9 is not newer than it and 18.0.10 is, so a version bump
// means new rows. They also show that parts compare as numbers, since 19.0.10 beats 19.0.2 in
// either order of appearance.
TEST(InstallerScan, OffersOnlyTheGreatestNewerWellFormedName) {
    const struct {
        std::string listing;
        // nullopt means that the listing holds nothing to offer, whether its names are too old,
        // malformed or absent.
        std::optional<InstallerVersion> offered;
    } cases[] = {
        {"<a href=\"setup_quorvan_v18.0.10.exe\">", InstallerVersion{18, 0, 10}},
        {"setup_quorvan_v18.0.9.exe", std::nullopt},
        {"setup_quorvan_v17.9.99.exe setup_quorvan_v18.0.8.exe", std::nullopt},
        {"setup_quorvan_v18.1.0.exe setup_quorvan_v19.0.2.exe setup_quorvan_v19.0.10.exe", InstallerVersion{19, 0, 10}},
        {"setup_quorvan_v19.0.10.exe setup_quorvan_v19.0.2.exe", InstallerVersion{19, 0, 10}},
        {"setup_quorvan_v19.0.exe", std::nullopt},
        {"setup_quorvan_v19.0.0.1.exe", std::nullopt},
        {"setup_quorvan_v19.0.0-beta.exe", std::nullopt},
        {"setup_quorvan_v019.00.01.exe", InstallerVersion{19, 0, 1}},
        {"setup_quorvan_v+19.0.+1.exe", InstallerVersion{19, 0, 1}},
        {"setup_quorvan_v19.-0.1.exe setup_quorvan_v19. 0.1.exe setup_quorvan_v19..1.exe", std::nullopt},
        {"setup_quorvan_v4294967296.0.0.exe", std::nullopt},
        {"setup_quorvan_v4294967295.0.0.exe", InstallerVersion{4294967295u, 0, 0}},
        {"setup_quorvan_v19.0.1", std::nullopt},
        {"setup_quorvan_v19.0.1.zip readme other.exe", std::nullopt},
        {"<a href=\"setup_quorvan_v19.0.1.exe\">setup_quorvan_v19.0.1.exe</a>", InstallerVersion{19, 0, 1}},
        // The next search starts after the stem, not after the ".exe".
        {"setup_quorvan_vsetup_quorvan_v19.0.1.exe", InstallerVersion{19, 0, 1}},
        {"SETUP_QUORVAN_V19.0.1.EXE", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto offer = find_newer_installer(c.listing, PROGRAM_VERSION);
        // Fatal on purpose: once both sides agree, a present offer guarantees that c.offered may
        // be dereferenced below.
        ASSERT_EQ(offer.has_value(), c.offered.has_value()) << c.listing;
        if (!offer) continue;
        EXPECT_EQ(offer->version, *c.offered) << c.listing;
        // The offered name is rebuilt from the parsed numbers, not copied from the listing:
        // "v019.00.01" is offered as "v19.0.1".
        EXPECT_EQ(offer->file_name, "setup_quorvan_v" + version_text_of(*c.offered) + ".exe") << c.listing;
    }
}

// Fake network, question and browser that record what the check asked of them.
struct Recorder {
    // What the fake fetch returns; left empty, it plays a failed download.
    std::optional<std::string> body;
    bool answer = false;
    std::vector<std::string> fetched, asked, opened;
    // The lambdas hold this, so the Recorder must stay in place and outlive the seams. They read
    // body and answer when called, so both may still be set after seams() has run.
    UpdateCheckSeams seams() {
        return {
            .fetch = [this](const std::string& url) { fetched.push_back(url); return body; },
            .ask = [this](const std::string& title, const std::string& text) {
                // Title and text are joined with a bar so that one string comparison covers both.
                asked.push_back(title + "|" + text);
                return answer;
            },
            .open = [this](const std::string& url) { opened.push_back(url); },
        };
    }
};

// Ends in a slash because the installer name is appended to it directly. The fetch is faked
// wherever this address is used, so nothing tries to resolve it.
constexpr const char* LISTING = "https://downloads.example.invalid/download/Files/Quorvan/";

// Each row stops the check one stage later than the row before: no address, no body, nothing
// newer, refused, accepted. The last row wraps the name in bytes that are not valid UTF-8, which
// must not hide it, and its "v019" must be opened as "v19".
TEST(UpdateCheck, AsksOnlyForNewerAndOpensOnlyOnYes) {
    const std::string question =
        "Mise à jour disponible|Une version plus récente (19.0.1) de l'application est disponible sur le "
        "serveur.\n\nVoulez-vous ouvrir votre navigateur pour la télécharger ?";
    const struct {
        const char* name;
        std::string url;
        std::optional<std::string> body;
        bool answer;
        UpdateOutcome outcome;
        // Zero only for the empty address: the check must then return before it touches the
        // network.
        std::size_t fetches;
        std::vector<std::string> asked, opened;
    } cases[] = {
        {"no address", "", "setup_quorvan_v19.0.1.exe", true, UpdateOutcome::GoOn, 0, {}, {}},
        {"fetch failed", LISTING, std::nullopt, true, UpdateOutcome::GoOn, 1, {}, {}},
        {"nothing newer", LISTING, "setup_quorvan_v18.0.9.exe", true, UpdateOutcome::GoOn, 1, {}, {}},
        {"answered no", LISTING, "setup_quorvan_v019.0.1.exe", false, UpdateOutcome::GoOn, 1, {question}, {}},
        {"answered yes", LISTING, "\xFF<a>setup_quorvan_v019.0.1.exe</a>\xC3", true, UpdateOutcome::Quit, 1,
         {question}, {std::string(LISTING) + "setup_quorvan_v19.0.1.exe"}},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.body = c.body;
        r.answer = c.answer;
        EXPECT_EQ(check_for_update(c.url, r.seams()), c.outcome) << c.name;
        EXPECT_EQ(r.fetched.size(), c.fetches) << c.name;
        EXPECT_EQ(r.asked, c.asked) << c.name;
        EXPECT_EQ(r.opened, c.opened) << c.name;
    }
}

TEST(UpdateCheck, QuestionWithoutDisplayIsNo) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // With neither display variable set there is nowhere to show the question, and the real seam
    // must answer no instead of failing or waiting. The variables stay unset for the rest of the
    // process.
    EXPECT_FALSE(system_update_seams().ask(update_question_title(), update_question_text({19, 0, 1})));
}

// A one-connection-at-a-time HTTP server on 127.0.0.1 serving canned answers.
struct Answer {
    // Must not end in a line break: serve() appends one itself, followed by "Connection: close"
    // and the blank line.
    std::string head;  // status line and headers, without the blank line
    std::string body;
    bool silent = false;                     // reads the request, never answers
    std::chrono::milliseconds trickle{0};    // one body byte per interval
};

// The constructor listens before it starts the thread, so url() works at once and early clients
// wait in the backlog. Clients are served one after another on that single thread. Its waits wake
// every 50 ms to look at stop_, which lets the destructor join soon after setting it.
class ListingServer {
public:
    explicit ListingServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, so bind picks a free one and getsockname below reads back which.
        // Tests running side by side therefore do not fight over a fixed port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            // The port stays 0 and no thread starts; the destructor copes because it joins only a
            // joinable thread.
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        port_ = ntohs(addr.sin_port);
        // Started last, when port_ is set and every member is constructed, including those
        // declared after thread_.
        thread_ = std::thread([this] { run(); });
    }
    ~ListingServer() {
        // The order matters: the flag ends the loops, the join waits for them, and only then is
        // the listener closed, since run() polls it until the end.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/download/Files/Quorvan/"; }
    std::vector<std::string> request_lines() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // True also when the peer hung up or the socket failed, because poll reports these as events
    // too; the caller learns the difference from recv. False means only that the server is
    // stopping.
    bool wait_readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!stop_) {
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    bool send_all(int fd, std::string_view bytes) {
        while (!bytes.empty() && !stop_) {
            // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that has already hung up into an error return, where SIGPIPE would kill the test
            // process.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return bytes.empty();
    }
    void serve(int fd) {
        std::string request;
        char buf[4096];
        // The header may arrive in several pieces, so it is collected until the blank line. A GET
        // has no body, so the request is complete there.
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!wait_readable(fd)) return;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        {
            // Recorded before any answer goes out, so a test that has its reply, or gave up
            // waiting for one, finds the request already listed.
            std::lock_guard lock(mutex_);
            requests_.push_back(request.substr(0, request.find("\r\n")));
        }
        if (answer_.silent) {
            // Keeps the connection open without a word until the client closes it or the server
            // stops. Returning at once would close the socket and look like an empty reply, not a
            // silent server.
            while (wait_readable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            return;
        }
        if (!send_all(fd, answer_.head + "\r\nConnection: close\r\n\r\n")) return;
        if (answer_.trickle == 0ms) {
            send_all(fd, answer_.body);
            return;
        }
        for (const char c : answer_.body) {
            // stop_ is looked at before each byte, so a long body delays the destructor by about
            // one interval, not by the whole remainder.
            if (stop_ || !send_all(fd, std::string_view(&c, 1))) return;
            std::this_thread::sleep_for(answer_.trickle);
        }
    }
    void run() {
        while (wait_readable(listener_)) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }

    Answer answer_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the test's thread writes it while the server thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards requests_ alone, which the server thread appends to and the test's thread copies;
    // answer_ is not changed once the thread runs.
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

std::string with_length(const std::string& status, const std::string& body) {
    return status + "\r\nContent-Length: " + std::to_string(body.size());
}

// Encodes a body as HTTP chunks: size in hex, line break, data, line break, and a zero chunk to
// end. A body of 100,000 bytes becomes a chunk of 10000 (65,536) and one of 86a0 (34,464).
std::string chunked(const std::string& body) {
    std::ostringstream out;
    constexpr std::size_t piece = 64 * 1024;
    for (std::size_t i = 0; i < body.size(); i += piece) {
        const auto part = body.substr(i, piece);
        out << std::hex << part.size() << "\r\n" << part << "\r\n";
    }
    out << "0\r\n\r\n";
    return out.str();
}

std::string gzipped(const std::string& data) {
    const testsupport::TempDir dir("update_check_gz");
    const auto raw = dir.path() / "body";
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before gzip reads it.
    std::ofstream(raw, std::ios::binary) << data;
    const std::string cmd = "gzip -c '" + raw.string() + "' > '" + raw.string() + ".gz'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(raw.string() + ".gz", std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return out;
}

TEST(ListingFetch, StatusesLimitsAndEncodings) {
    const std::string listing = "<html><a href=\"setup_quorvan_v19.0.1.exe\">setup_quorvan_v19.0.1.exe</a></html>";
    std::string at_limit(LISTING_SIZE_LIMIT, 'x');
    // Overlays the tail and keeps the size, so the body is exactly at the limit with the listing
    // at its very end; a body cut short anywhere would lose it.
    at_limit.replace(at_limit.size() - listing.size(), listing.size(), listing);
    const std::string over_limit = at_limit + "y";
    const std::string gz_listing = gzipped(listing);
    // A long run of one letter packs tightly, so the limit must be applied to the decoded bytes,
    // not just to the announced length.
    const std::string gz_over = gzipped(over_limit);
    const struct {
        const char* name;
        Answer answer;
        std::optional<std::string> body;
    } cases[] = {
        {"plain", {with_length("HTTP/1.1 200 OK", listing), listing}, listing},
        {"not found", {with_length("HTTP/1.1 404 Not Found", listing), listing}, std::nullopt},
        {"server error", {with_length("HTTP/1.1 503 Service Unavailable", ""), ""}, std::nullopt},
        {"exactly the limit", {with_length("HTTP/1.1 200 OK", at_limit), at_limit}, at_limit},
        {"length over the limit", {with_length("HTTP/1.1 200 OK", over_limit), over_limit}, std::nullopt},
        {"chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", chunked(listing)}, listing},
        {"chunked over the limit", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", chunked(over_limit)},
         std::nullopt},
        {"gzip", {with_length("HTTP/1.1 200 OK\r\nContent-Encoding: gzip", gz_listing), gz_listing}, listing},
        {"gzip over the limit once decoded",
         {with_length("HTTP/1.1 200 OK\r\nContent-Encoding: gzip", gz_over), gz_over}, std::nullopt},
        {"close without a body end", {"HTTP/1.1 200 OK", listing}, listing},
    };
    for (const auto& c : cases) {
        // A fresh server for each row, so that the request list checked below holds this fetch
        // alone: one GET, with no retry after a refusal.
        ListingServer server(c.answer);
        const auto body = fetch_listing(server.url());
        EXPECT_EQ(body.has_value(), c.body.has_value()) << c.name;
        if (body && c.body) {
            // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch prints a size and not two bodies as
            // long as the limit.
            EXPECT_TRUE(*body == *c.body) << c.name << ": " << body->size() << " bytes";
        }
        EXPECT_EQ(server.request_lines(), std::vector<std::string>{"GET /download/Files/Quorvan/ HTTP/1.1"}) << c.name;
    }
}

// The trickled body is 225 bytes at 100 ms each, 22.5 s in all, so a limit on idle time alone
// would never cut it. Its 25-character installer name is through after about 2.5 s, before the
// cut, so the test also shows that a partial body is dropped and not scanned.
TEST(ListingFetch, SlowServerIsCutAfterThreeSeconds) {
    const std::string listing = "setup_quorvan_v19.0.1.exe";
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"never answers", {"", "", true}},
        {"trickles its body", {with_length("HTTP/1.1 200 OK", listing + std::string(200, ' ')),
                               listing + std::string(200, ' '), false, 100ms}},
    };
    for (const auto& c : cases) {
        ListingServer server(c.answer);
        Recorder r;
        // Yes, so that a question asked by mistake would also turn the outcome into Quit.
        r.answer = true;
        auto seams = r.seams();
        seams.fetch = [](const std::string& url) { return fetch_listing(url); };
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(check_for_update(server.url(), seams), UpdateOutcome::GoOn) << c.name;
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound shows that the fetch really waited and did not fail early for another
        // reason; the upper one leaves room for a busy machine.
        EXPECT_GE(took, 2500ms) << c.name;
        EXPECT_LT(took, 6s) << c.name;
        EXPECT_TRUE(r.asked.empty()) << c.name;
    }
}

TEST(ListingFetch, NewerInstallerOnTheServerIsOpenedOnYes) {
    const std::string listing = "<a href=\"setup_quorvan_v18.0.10.exe\">setup_quorvan_v18.0.10.exe</a>";
    ListingServer server({with_length("HTTP/1.1 200 OK", listing), listing});
    Recorder r;
    r.answer = true;
    auto seams = r.seams();
    seams.fetch = [](const std::string& url) { return fetch_listing(url); };
    EXPECT_EQ(check_for_update(server.url(), seams), UpdateOutcome::Quit);
    EXPECT_EQ(r.opened, std::vector<std::string>{server.url() + "setup_quorvan_v18.0.10.exe"});
}

TEST(ListingFetch, NothingListensIsGoOn) {
    std::string url;
    {
        // Destroyed at the end of this block, which closes the port; only the copied address is
        // left.
        ListingServer gone({"HTTP/1.1 200 OK", ""});
        url = gone.url();
    }
    EXPECT_FALSE(fetch_listing(url).has_value());
    // This file normally exists, so the refusal has to come from the scheme and not from a missing
    // file.
    EXPECT_FALSE(fetch_listing("file:///etc/passwd").has_value());
}

// A TLS server with a self-signed certificate: the fetch must refuse it, as
// curl's default checks do. Proves that nobody turned verification off.
TEST(ListingFetch, UntrustedCertificateIsRefused) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl program";
    const testsupport::TempDir dir("update_check_tls");
    const std::string key = (dir.path() / "key.pem").string();
    const std::string cert = (dir.path() / "cert.pem").string();
    // -nodes leaves the key without a passphrase, so the server below can start with nobody to
    // type one.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" + key +
                             "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::uint16_t port = 0;
    {
        ListingServer probe({"HTTP/1.1 200 OK", ""});  // a free loopback port, released at once
        // stoi stops at the slash after the digits, so "40123/download/..." gives 40123.
        port = static_cast<std::uint16_t>(std::stoi(probe.url().substr(std::string("http://127.0.0.1:").size())));
    }
    const std::string accept = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args = {"openssl", "s_server", "-quiet", "-www", "-accept", accept, "-cert", cert, "-key", key};
    std::vector<char*> argv;
    // By reference: argv points into the strings of args, so args must neither change nor go away
    // before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0);
    // Listening before we ask, so that a refusal is the certificate's.
    bool listening = false;
    // At most 200 tries 25 ms apart, about five seconds, with a new socket for each try.
    for (int i = 0; i < 200 && !listening; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (!listening) std::this_thread::sleep_for(25ms);
    }
    // Not fatal, unlike the checks above: the child is running now, and leaving here would skip
    // the kill and the waitpid.
    EXPECT_TRUE(listening);
    if (listening) {
        EXPECT_FALSE(fetch_listing("https://127.0.0.1:" + std::to_string(port) + "/").has_value());
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Runs in a fresh directory whose name needs encoding, and leaves it after.
class HelpPageDir : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_);
        in_.emplace(dir_);
    }
    testsupport::TempDir base_{"aide radio"};
    // The accent, the space and the # each need encoding; a bare # would start the fragment of the
    // address.
    fs::path dir_ = base_.path() / "Répertoire #1";
    // Optional because the directory can be entered only after SetUp has made it. Declared last,
    // it is destroyed first, before base_.
    std::optional<testsupport::InDir> in_;
};

TEST_F(HelpPageDir, OpensEncodedFileAddressAtFrameEnd) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    open_file_in_browser("Tutoriel géneral.html", ctx);
    ASSERT_EQ(ctx.opened_urls.size(), 1u);
    const std::string expected = "file://" + platform::percent_encode_path(dir_.native()) +
                                 "/Tutoriel%20g%C3%A9neral.html";
    EXPECT_EQ(ctx.opened_urls[0], expected);
    // The expected address is built with the encoder itself, so this literal check keeps an
    // encoder that does nothing from agreeing with itself.
    EXPECT_NE(expected.find("/R%C3%A9pertoire%20%231/"), std::string::npos);
}

TEST_F(HelpPageDir, UnreadableWorkingDirectoryOpensNothing) {
    fs::remove(dir_);  // the current directory is gone: getcwd fails
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    open_file_in_browser("Tutoriel compilation.html", ctx);
    EXPECT_TRUE(ctx.opened_urls.empty());
    EXPECT_EQ(working_dir_file_url("x.html"), "");
}

}  // namespace
