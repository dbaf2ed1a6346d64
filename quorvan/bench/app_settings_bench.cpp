/*
 * Times building the settings rows, rebuilding the waterfall image and saving the settings, all on
 * the same prepared App. The two save benchmarks make a temporary directory current before they
 * set up the database, and go back to the previous one before they delete it.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/memories.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings_keys.hpp"
#include "gui/scope/scope_state.hpp"

namespace {

using namespace quorvan;

App bench_app() {
    App app;
    app.scope = make_scope_state(475, 100);
    // All 100 rows are filled, so the timings cover a full history and not an empty one.
    app.scope.waterfall_history.assign(100, std::vector<std::uint8_t>(475, 90));
    return app;
}

void BM_SettingsRows(benchmark::State& state) {
    const App app = bench_app();
    // Without DoNotOptimize the compiler could drop work whose result nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(settings_rows(app));
}
BENCHMARK(BM_SettingsRows);

void BM_RebuildWaterfall475x100(benchmark::State& state) {
    App app = bench_app();
    for (auto _ : state) {
        rebuild_waterfall_image(app.scope);
        benchmark::DoNotOptimize(app.scope.pixels.data());
    }
}
BENCHMARK(BM_RebuildWaterfall475x100);

// The same save again and again: no row changed, a 47,500-byte history.
void BM_SaveSettings(benchmark::State& state) {
    const auto previous = std::filesystem::current_path();
    std::string dir = (std::filesystem::temp_directory_path() / "quorvan_bench_XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so dir holds the real path from here
    // on.
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(dir);
    init_database();
    {
        // The inner block closes this connection before the directory is removed.
        const DbConnection journal = hold_journal();  // as the program does
        const App app = bench_app();
        for (auto _ : state) save_settings(app);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

// One slider moved, then the save it makes, the journal held as the program
// holds it: the median and the 99th percentile of the saves, in milliseconds
// (counters median_ms, p99_ms).
void BM_SaveSettingsAfterOneSliderChange(benchmark::State& state) {
    const auto previous = std::filesystem::current_path();
    std::string dir = (std::filesystem::temp_directory_path() / "quorvan_bench_XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(dir);
    init_database();
    std::vector<double> ms;
    {
        const DbConnection journal = hold_journal();  // as the program does
        App app = bench_app();
        // This untimed save stores the starting state, so each timed save differs from the one
        // before by af_gain alone.
        save_settings(app);
        for (auto _ : state) {
            // The cast wraps 255 to 0, so the value still changes on every one of the 500 passes.
            app.af_gain = static_cast<std::uint8_t>(app.af_gain + 1);
            const auto t0 = std::chrono::steady_clock::now();
            save_settings(app);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        // With 500 sorted samples the median is index 250 and the 99th percentile index 495, which
        // leaves four slower saves above it.
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}
// The fixed count keeps the percentiles resting on the same number of samples in each run.
BENCHMARK(BM_SaveSettingsAfterOneSliderChange)->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace
