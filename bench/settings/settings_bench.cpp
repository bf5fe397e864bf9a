// Decoding and encoding a Settings record, and one get_settings dispatch.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "base/tasks.hpp"
#include "commands/command_table.hpp"
#include "config/settings.hpp"
#include "config/settings_store.hpp"
#include "support/null_app.hpp"
#include "support/temp_dir.hpp"

using namespace meshlo;

namespace {

using BenchApp = test::NullApp;

void DecodeSettingsFile(benchmark::State& state) {
    // Built outside the loop, so only decoding is timed; `DoNotOptimize` keeps the compiler from
    // dropping the unused result.
    std::string text = config::settings_to_pretty_json(config::default_settings());
    for (auto _ : state) benchmark::DoNotOptimize(config::read_settings_file(text));
}
BENCHMARK(DecodeSettingsFile);

void EncodeSettingsCompact(benchmark::State& state) {
    auto s = config::default_settings();
    for (auto _ : state) benchmark::DoNotOptimize(config::settings_to_json(s));
}
BENCHMARK(EncodeSettingsCompact);

void DispatchGetSettings(benchmark::State& state) {
    test::TempDir dir;
    BenchApp app;
    // Loading the store happens once, before the timed loop, and the app must hold it before the
    // first dispatch.
    app.manage(*config::load_settings_store_at(dir.path() / "settings.json"));
    const auto& table = commands::command_table();
    for (auto _ : state) {
        std::string answer;
        table.dispatch(app, "get_settings", json::Value::object(), nullptr,
                       [&](commands::Answer a) { answer = std::move(a.text); });
        // The wait makes the measurement cover any queued work, and keeps `answer` alive while the
        // callback may still write to it.
        tasks::wait_idle();
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(DispatchGetSettings);

}  // namespace

// Supplies `main`, which runs the functions registered with `BENCHMARK` above.
BENCHMARK_MAIN();
