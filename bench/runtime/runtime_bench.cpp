// Benchmarks of the runtime manager (run by hand, not by the tests):
//  1. get_hermes_runtime_status with an agent runtime on PATH (three probe processes);
//  2. extracting a 50 MB, 2,000-entry asset zip, side by side with `unzip -q`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/tasks.hpp"
#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "runtime/extract.hpp"
#include "support/zip_builder.hpp"
#include "support/null_app.hpp"

using namespace meshlo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class BenchApp : public test::NullApp {
public:
    explicit BenchApp(const fs::path& dir) : NullApp(dir / "exe", dir / "resources") {}

};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The fake runtime answers its three probes like the real one does.
const char* runtime_script = R"(#!/bin/sh
case "$*" in
--version) echo "Hermes Agent v0.4.2";;
--help) printf 'Usage: hermes [OPTIONS] <COMMAND>\n  acp  Run as an ACP agent\n';;
"acp --help") echo "Usage: hermes acp";;
*) exit 1;;
esac
)";

void bench_status(const fs::path& dir) {
    fs::path bin = dir / "bin";
    write_file(bin / "hermes", runtime_script);
    fs::permissions(bin / "hermes", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

    BenchApp app(dir);
    auto store = config::load_settings_store_at(dir / "settings.json");
    if (!store) std::exit(1);
    app.manage(*store);
    const auto& table = commands::command_table();
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        auto start = Clock::now();
        std::string answer;
        table.dispatch(app, "get_hermes_runtime_status", json::Value::object(), nullptr,
                       [&](commands::Answer a) { answer = a.text; });
        tasks::wait_idle();
        times.push_back(ms_since(start));
        if (answer.find("\"pathSource\":\"path\"") == std::string::npos) {
            std::fprintf(stderr, "unexpected status: %s\n", answer.c_str());
            std::exit(1);
        }
    }
    std::printf("get_hermes_runtime_status, runtime on PATH (3 probes): median %.2f ms, min %.2f ms over %zu runs\n",
                median(times), *std::min_element(times.begin(), times.end()), times.size());
}

std::string asset_zip() {
    std::mt19937 rng(42);
    std::vector<test::ZipEntry> entries;
    const std::string text = "The agent runtime writes its log lines here; nothing repeats exactly twice. ";
    for (int i = 0; i < 2000; ++i) {
        std::string content;
        content.reserve(27'000);
        for (int k = 0; k < 24'800 / 4; ++k) {
            auto r = rng();
            content.append(reinterpret_cast<const char*>(&r), 4);
        }
        while (content.size() < 27'000) content += text;
        entries.emplace_back("pkg/lib" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".bin", std::move(content));
    }
    return test::build_zip(entries);
}

void bench_extract(const fs::path& dir) {
    std::string bytes = asset_zip();
    fs::path zip_file = dir / "asset.zip";
    write_file(zip_file, bytes);
    std::printf("asset: %.1f MB, 2000 entries\n", bytes.size() / 1e6);

    std::vector<double> ours, unzip;
    for (int round = 0; round < 5; ++round) {
        fs::path a = dir / "ours", b = dir / "unzip";
        fs::remove_all(a);
        fs::remove_all(b);
        fs::create_directories(a);
        auto start = Clock::now();
        if (auto r = runtime::extract_release_zip(bytes, a); !r) {
            std::fprintf(stderr, "extract failed: %s\n", r.error().message().c_str());
            std::exit(1);
        }
        ours.push_back(ms_since(start));
        start = Clock::now();
        std::string cmd = "unzip -q -o " + zip_file.string() + " -d " + b.string();
        if (std::system(cmd.c_str()) != 0) std::exit(1);
        unzip.push_back(ms_since(start));
    }
    std::printf("extract_release_zip: median %.1f ms; unzip -q: median %.1f ms; ratio %.2f\n", median(ours),
                median(unzip), median(ours) / median(unzip));
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "meshlo-runtime-bench.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    fs::path dir = tmpl;
    bench_status(dir);
    bench_extract(dir);
    fs::remove_all(dir);
    return 0;
}
