#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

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
    app.scope.waterfall_history.assign(100, std::vector<std::uint8_t>(475, 90));
    return app;
}

void BM_SettingsRows(benchmark::State& state) {
    const App app = bench_app();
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

// The whole save: 212 rows in one transaction and a 47,500-byte history.
void BM_SaveSettings(benchmark::State& state) {
    const auto previous = std::filesystem::current_path();
    std::string dir = (std::filesystem::temp_directory_path() / "quorvan_bench_XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(dir);
    init_database();
    const App app = bench_app();
    for (auto _ : state) save_settings(app);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

}  // namespace
