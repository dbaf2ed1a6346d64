// Costs of the database calls that run on the GUI thread: a full settings
// save, the EiBi look-ups on a schedule of realistic size, the start-up load.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "database/eibi_search.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"

namespace {

using namespace quorvan;

// Owns the directory named by path and deletes it on destruction. An empty path means none was
// made, so nothing is removed; a failed removal lands in ec instead of throwing from the
// destructor.
struct Workdir {
    std::filesystem::path path;
    ~Workdir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// One working directory for the whole run, with a schedule of 12000 rows.
void prepare_workdir() {
    // A function-local static lets later benchmarks find the path set and return at once, and puts
    // the clean-up at program exit.
    static Workdir workdir;
    if (!workdir.path.empty()) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvan-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    // Stored only after mkdtemp has succeeded and written the real name over the X's in tmpl, so
    // the destructor never sees the bare template.
    workdir.path = tmpl;
    std::filesystem::current_path(tmpl);
    init_database();
    auto db = open_database();
    if (!db) return;
    // One transaction spans the loop; otherwise each insert would commit by itself.
    db->execute("BEGIN");
    for (int i = 0; i < 12000; ++i) {
        auto stmt = db->prepare(
            "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, '0000-2400', 'E', 'Eu')");
        if (!stmt) continue;
        // Row i gets 2000000 + 2000 * i: row 2550 is at 7100000 and the last, row 11999, at
        // 25998000.
        stmt->bind_int64(1, 2000000 + static_cast<std::int64_t>(i) * 2000);
        stmt->bind_text(2, "Station " + std::to_string(i));
        stmt->step();
    }
    db->execute("COMMIT");
}

void BM_SaveSettings212Rows(benchmark::State& state) {
    prepare_workdir();
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < 212; ++i) rows.emplace_back("key_" + std::to_string(i), std::to_string(i * 7));
    for (auto _ : state) benchmark::DoNotOptimize(write_settings_rows(rows));
}
BENCHMARK(BM_SaveSettings212Rows)->Unit(benchmark::kMillisecond);

void BM_LoadSettings(benchmark::State& state) {
    prepare_workdir();
    for (auto _ : state) benchmark::DoNotOptimize(load_settings());
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

void BM_SearchAndNearPair(benchmark::State& state) {
    prepare_workdir();
    std::uint64_t f = 7100000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(search_eibi("", f));
        benchmark::DoNotOptimize(eibi_near_frequency(f));
        // Steps of 1000 over rows 2000 apart alternate between a hit and a gap: 7100000 is row
        // 2550, 7101000 lies midway to row 2551.
        f += 1000;
    }
}
BENCHMARK(BM_SearchAndNearPair)->Unit(benchmark::kMicrosecond);

void BM_SearchByName(benchmark::State& state) {
    prepare_workdir();
    // The text occurs in 1111 seeded names: 11, 110 to 119, 1100 to 1199 and 11000 to 11999.
    for (auto _ : state) benchmark::DoNotOptimize(search_eibi("tion 11", 0));
}
BENCHMARK(BM_SearchByName)->Unit(benchmark::kMicrosecond);

void BM_InitDatabasePopulated(benchmark::State& state) {
    prepare_workdir();
    // prepare_workdir has already run init_database once and added the rows, so the timed calls
    // meet an existing database.
    for (auto _ : state) benchmark::DoNotOptimize(init_database());
}
BENCHMARK(BM_InitDatabasePopulated)->Unit(benchmark::kMicrosecond);

}  // namespace
