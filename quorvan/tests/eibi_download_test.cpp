// The EiBi download: the line rules by table, then whole runs against a
// loopback HTTP server, with the table read back by the sqlite3 tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "database/eibi_download.hpp"
#include "database/memories.hpp"
#include "http_server.hpp"
#include "sqlite3_tool.hpp"
#include "working_dir.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using Framing = HttpReply::Framing;
using Texts = std::vector<std::string>;

TEST(EibiLine, FieldsAndLinesPassedOver) {
    const std::optional<EibiLine> none;
    // The first field is in kHz and becomes whole Hz, cut and not rounded: 128.2 times 1000 is
    // just under 128200 in a double, so 128199 is expected. Fields five to seven give station,
    // language and target; days, country and what follows the seventh are dropped. Those texts may
    // be empty, as in the 1e3 line, but the frequency may not.
    const std::pair<const char*, std::optional<EibiLine>> cases[] = {
        {"6070;0000-2400;;DEU;Channel 292;E;Eu;x", EibiLine{6'070'000, "0000-2400", "Channel 292", "E", "Eu"}},
        {" 9410 ; 0600-0700 ;;G; BBC ;E ;Eu\r", EibiLine{9'410'000, "0600-0700", "BBC", "E", "Eu"}},
        {"128.2;a;;;b;c;d", EibiLine{128'199, "a", "b", "c", "d"}},
        {"1e3;;;;;;", EibiLine{1'000'000, "", "", "", ""}},
        {"kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62", none},
        {"7465;1900-2000;;ALB;Radio Tirana;E", none},  // six fields
        {"", none},
        {" \t ", none},
        {";0000-2400;;X;Empty;E;Eu", none},
        {"abc;0000-2400;;X;Word;E;Eu", none},
        {"-5;0000-2400;;X;Negative;E;Eu", none},
        {"nan;0000-2400;;X;NaN;E;Eu", none},
        {"inf;0000-2400;;X;Infinite;E;Eu", none},
        {"1e30;0000-2400;;X;Too high;E;Eu", none},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(parse_eibi_line(line), expected) << line;
}

TEST(EibiLine, LineEnds) {
    // The three lines end in CRLF, in a line feed and in a lone carriage return; none of these may
    // stay in the last field.
    const auto a = parse_eibi_schedule("1;t;;;s;l;g\r\n2;t;;;s;l;g\n3;t;;;s;l;g\r");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].target, "g");
    EXPECT_EQ(a[2], (EibiLine{3000, "t", "s", "l", "g"}));
    EXPECT_TRUE(parse_eibi_schedule("").empty());
    EXPECT_TRUE(parse_eibi_schedule("\n\n").empty());
}

// The schedule file of the runs: header, CRLF ends, padded fields, an
// invalid UTF-8 byte, short, blank and non-numeric lines, no final line feed.
const std::string kSchedule =
    "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135\r\n"
    "  6070 ; 0000-2400 ;;DEU; Channel 292 ;E;Eu;x\r\n"
    "7465;1900-2000;;ALB;Radio Tirana;E;NAm\r\n"
    "9410;0600-0700;;G;BBC \xff World;E;Eu\n"
    "128.2;1200-1300;;X;Short;E\r\n"
    "\r\n"
    "   \n"
    "abc;0000-2400;;X;Word;E;Eu\n"
    "9420;0000-0100;;X;Last;E;Eu";
// Four of the nine lines are left: the 128.2 line has only six fields, and the byte ff comes back
// as U+FFFD (ef bf bd).
const std::string kScheduleRows =
    "6070000|Channel 292|0000-2400|E|Eu\n"
    "7465000|Radio Tirana|1900-2000|E|NAm\n"
    "9410000|BBC \xef\xbf\xbd World|0600-0700|E|Eu\n"
    "9420000|Last|0000-0100|E|Eu\n";

// Gives each test a table with one old row and a dump of the whole database taken after that
// insert. A failed run must leave the dump as it was; a successful one must replace the old row.
class EibiDownload : public testsupport::WorkingDirTest {
protected:
    void SetUp() override {
        init_database();
        testsupport::sqlite3_script(
            "INSERT INTO eibi (frequency, station, time, language, target) "
            "VALUES (5000000, 'Old', '0000-2400', 'E', 'Eu');");
        before_ = dump();
    }
    // One run to its end on this thread; the texts it sent.
    Texts run(const std::string& base, EibiDownloadOptions options = {}) {
        options.base_address = base;
        auto [tx, rx] = platform::make_channel<std::string>();
        repaints_ = 0;
        const std::atomic<bool> abort{false};
        // The download has finished when this call returns, so the loop below drains the channel
        // without waiting.
        download_eibi_schedule(std::move(tx), RepaintHandle{[this] { ++repaints_; }}, options, abort);
        Texts texts;
        while (auto t = rx.try_recv()) texts.push_back(*t);
        EXPECT_EQ(repaints_, static_cast<int>(texts.size()));
        return texts;
    }
    Texts run(const HttpReply& reply, EibiDownloadOptions options = {}) {
        LoopbackHttpServer server(reply);
        Texts texts = run(server.base_address(), options);
        // Exactly one line is expected, so a second request, such as a retry, fails the test too.
        EXPECT_EQ(server.request_lines(), Texts{"GET /dx/sked-a26.csv HTTP/1.1"});
        return texts;
    }
    static std::string rows() {
        return testsupport::run_sqlite3({"SELECT frequency, station, time, language, target FROM eibi ORDER BY id"})
            .out;
    }
    static std::string dump() { return testsupport::run_sqlite3({".dump"}).out; }
    void expect_old_table() { EXPECT_EQ(dump(), before_); }

    std::string before_;
    int repaints_ = 0;
};

TEST_F(EibiDownload, ImportsTheScheduleWhateverTheFraming) {
    struct Case {
        Framing framing;
        bool gzip;
    };
    // The four runs share one database, so each import must replace the rows already there; adding
    // to them would make five rows in the first pass and nine in the second.
    for (const Case c : {Case{Framing::Length, false}, Case{Framing::Length, true}, Case{Framing::Chunked, false},
                         Case{Framing::Chunked, true}}) {
        SCOPED_TRACE(::testing::Message() << "chunked " << (c.framing == Framing::Chunked) << " gzip " << c.gzip);
        HttpReply reply{.body = kSchedule, .framing = c.framing, .gzip = c.gzip};
        EXPECT_EQ(run(reply), (Texts{kEibiStatusDownloading, kEibiStatusImporting, eibi_success_text(4)}));
        EXPECT_EQ(rows(), kScheduleRows);
    }
    EXPECT_EQ(eibi_success_text(4), "Succès ! 4 stations enregistrées.");
}

TEST_F(EibiDownload, NotFoundGivesTwoTextsAndKeepsTheTable) {
    const Texts texts = run(HttpReply{.status = 404, .body = "nope"});
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], kEibiStatusDownloading);
    EXPECT_EQ(texts[1], std::string(kEibiStatusNetworkError) + "The requested URL returned error: 404");
    expect_old_table();
}

TEST_F(EibiDownload, StatusOutsideTwoHundredsIsAFailure) {
    // The body is a complete schedule, so the status alone must stop the import.
    const Texts texts = run(HttpReply{.status = 304, .body = kSchedule});
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], std::string(kEibiStatusNetworkError) + "HTTP 304");
    expect_old_table();
}

TEST_F(EibiDownload, BodiesWithoutAScheduleKeepTheOldTable) {
    const std::string html = "<!DOCTYPE html>\n<html><body>Moved; see the new page</body></html>\n";
    // 33 MiB of one letter. Chunked framing announces no length and the gzip form is far shorter
    // on the wire, so neither reply tells the full size beforehand.
    const std::string big(33u << 20, 'x');
    // The cut reply declares the whole length but sends only 60 bytes; it must end as a read
    // error, not as a network error. The importing text is not sent in any of these cases.
    const std::pair<const char*, HttpReply> cases[] = {
        {"html", HttpReply{.body = html, .content_type = "text/html"}},
        {"empty", HttpReply{.body = ""}},
        {"header only", HttpReply{.body = "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62\n"}},
        {"cut", HttpReply{.body = kSchedule.substr(0, 60), .declared_length = kSchedule.size()}},
        {"oversize chunked", HttpReply{.body = big, .framing = Framing::Chunked}},
        {"oversize gzip", HttpReply{.body = big, .gzip = true}},
        {"only bad numbers", HttpReply{.body = "nan;0000-2400;;X;A;E;Eu\n-5;0000-2400;;X;B;E;Eu\n"}},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(reply), (Texts{kEibiStatusDownloading, kEibiStatusReadError}));
        expect_old_table();
    }
}

TEST_F(EibiDownload, NegativeAndNotFiniteFrequenciesAreNotStored) {
    const std::string body =
        "nan;0000-2400;;X;A;E;Eu\n-5;0000-2400;;X;B;E;Eu\ninf;0000-2400;;X;C;E;Eu\n7465;1900-2000;;ALB;Tirana;E;NAm\n";
    // A bad number drops its own line and not the run: one of four lines is left, and the success
    // text counts stored rows, not lines read.
    EXPECT_EQ(run(HttpReply{.body = body}), (Texts{kEibiStatusDownloading, kEibiStatusImporting, eibi_success_text(1)}));
    EXPECT_EQ(rows(), "7465000|Tirana|1900-2000|E|NAm\n");
}

TEST_F(EibiDownload, StalledServerEndsWithinTheLowSpeedTime) {
    EibiDownloadOptions options;
    // The 10 s limit below is half of the server's 20 s stall, so a run that waited the stall out
    // would fail. The time measured includes stopping the server, which run() destroys before it
    // returns.
    options.low_speed_time = 1s;
    const auto t0 = std::chrono::steady_clock::now();
    const Texts texts = run(HttpReply{.body = kSchedule, .stall = 20s}, options);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].starts_with(kEibiStatusNetworkError)) << texts[1];
    expect_old_table();
}

TEST_F(EibiDownload, NoServerIsANetworkError) {
    std::string base;
    {
        // Destroyed at the end of this block, which leaves an address with no listener.
        LoopbackHttpServer gone(HttpReply{});
        base = gone.base_address();
    }
    const Texts texts = run(base);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].starts_with(kEibiStatusNetworkError)) << texts[1];
}

// The trigger refuses only 'Last', the final row of the schedule, so the failure comes after the
// other rows were accepted. Their inserts and the removal of the old row must both be undone.
TEST_F(EibiDownload, DatabaseFailuresRollBack) {
    // An insert refused by the database itself.
    testsupport::sqlite3_script(
        "CREATE TRIGGER refuse BEFORE INSERT ON eibi WHEN NEW.station = 'Last' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger is part of the dump, so the one taken in SetUp would no longer match.
    before_ = dump();
    EXPECT_EQ(run(HttpReply{.body = kSchedule}), (Texts{kEibiStatusDownloading, kEibiStatusImporting,
                                                        kEibiStatusTransaction}));
    expect_old_table();
}

TEST_F(EibiDownload, DatabaseHeldByAnotherWriterRollsBack) {
    auto holder = open_database();
    ASSERT_TRUE(holder);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so no other connection can write until
    // the rollback. A false result from execute() means success.
    ASSERT_FALSE(holder->execute("BEGIN IMMEDIATE"));
    ASSERT_FALSE(holder->execute("INSERT INTO settings (key, value) VALUES ('held', '1')"));
    const auto t0 = std::chrono::steady_clock::now();
    // Held past the busy time-out (5 s) for the whole run, released at 8 s at the latest.
    const Texts texts = run(HttpReply{.body = kSchedule});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s);
    // Not committed, because a stored 'held' row would show up in the dump.
    ASSERT_FALSE(holder->execute("ROLLBACK"));
    EXPECT_EQ(texts, (Texts{kEibiStatusDownloading, kEibiStatusImporting, kEibiStatusTransaction}));
    expect_old_table();
}

TEST_F(EibiDownload, HonoursTheProxyVariable) {
    LoopbackHttpServer proxy(HttpReply{.body = kSchedule});
    const char* saved = std::getenv("http_proxy");
    // Copied, because the pointer from getenv may not keep the old value once setenv has replaced
    // it. Unset and empty are kept apart, so each can be restored as it was.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("http_proxy", proxy.base_address().c_str(), 1);
    // Names under .invalid do not resolve, so the run can succeed only through the proxy, which is
    // asked for the absolute address and not just the path.
    const Texts texts = run("http://eibi.invalid");
    if (previous)
        ::setenv("http_proxy", previous->c_str(), 1);
    else
        ::unsetenv("http_proxy");
    EXPECT_EQ(texts, (Texts{kEibiStatusDownloading, kEibiStatusImporting, eibi_success_text(4)}));
    EXPECT_EQ(proxy.request_lines(), Texts{"GET http://eibi.invalid/dx/sked-a26.csv HTTP/1.1"});
}

TEST_F(EibiDownload, DroppingTheThreadAbortsAndJoins) {
    // The stall of 30 s is far beyond the 5 s limit below, so joining the thread without aborting
    // the transfer would fail.
    LoopbackHttpServer server(HttpReply{.body = kSchedule, .stall = 30s});
    auto [tx, rx] = platform::make_channel<std::string>();
    auto thread = EibiDownloadThread::start(std::move(tx), RepaintHandle{}, {.base_address = server.base_address()});
    ASSERT_TRUE(thread);
    while (server.request_lines().empty()) std::this_thread::sleep_for(10ms);
    const auto t0 = std::chrono::steady_clock::now();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(rx.try_recv(), std::optional<std::string>(kEibiStatusDownloading));
    // An aborted run sends no error text, and the channel is closed because the sender went with
    // the thread.
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_TRUE(rx.closed());
    expect_old_table();
}

}  // namespace
}  // namespace quorvan
