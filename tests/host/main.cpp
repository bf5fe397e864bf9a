// The headless host: runs the native core without a window. One JSON request per line
// on stdin ({"id":1,"cmd":"get_settings","args":{}}), one JSON line per answer
// ({"id":1,"ok":<result>} or {"id":1,"err":"<text>"}) and per event on stdout.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <malloc.h>
#include <mutex>
#include <string>
#include <unistd.h>

#include "app/shutdown.hpp"
#include "base/endpoints.hpp"
#include "base/fatal.hpp"
#include "base/json_depth.hpp"
#include "base/log.hpp"
#include "commands/command_table.hpp"
#include "commands/startup.hpp"
#include "framework/core/request_router.hpp"
#include "tests/host/host_app.hpp"

using namespace meshlo;

namespace {

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void finish() {
        std::lock_guard lock(mutex);
        if (--count == 0) done.notify_all();
    }
    // Whether every answer came within `limit`.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, limit, [this] { return count == 0; });
    }
};

// How long answers still running may take once the input has ended; after that their work
// is abandoned, since nobody is left to read them.
constexpr std::chrono::seconds answers_after_end_of_input{5};

int usage() {
    std::fputs(
        "usage: meshlo-host [--api-base URL] [--release-feed URL] [--updater-endpoint URL]\n"
        "                   [--updater-pubkey KEY] [--ca-file FILE] [--allow-http] [--startup-tasks]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Endpoints e = endpoints();
    bool startup_tasks = false;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (flag == "--allow-http")
            e.allow_http = true;
        else if (flag == "--startup-tasks")
            startup_tasks = true;
        else if ((flag == "--api-base") && (v = value()))
            e.api_base = v, e.updater_endpoint = e.api_base + "/api/v1/meshlo/desktop-updates/latest.json";
        else if (flag == "--release-feed" && (v = value()))
            e.release_feed = v;
        else if (flag == "--updater-endpoint" && (v = value()))
            e.updater_endpoint = v;
        else if (flag == "--updater-pubkey" && (v = value()))
            e.updater_pubkey = v;
        else if (flag == "--ca-file" && (v = value()))
            e.ca_file = v;
        else
            return usage();
    }
    set_endpoints(e);
    log::init_from_env();
    // Large replies (a file's text) live in buffers of their own that go back to the system
    // once written, instead of raising the allocator's threshold and staying resident.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);

    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::filesystem::path exe_dir =
        n > 0 ? std::filesystem::path(std::string(self, n)).parent_path() : std::filesystem::path();

    host::HostApp app(exe_dir);
    if (auto ok = commands::manage_states(app); !ok) fatal_exit(ok.error().chain());
    if (startup_tasks) commands::start_background_tasks(app);

    // The host stands in for the program's own page, in the overlay window.
    const framework::core::RequestRouter router(
        framework::core::PluginHost{app, app.listeners(), [](const std::string&) {}},
        framework::core::PageOrigin::embedded);
    Pending pending;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto parsed = framework::core::RequestRouter::read_request(line);
        if (!parsed || !framework::core::RequestRouter::names_a_command(parsed->value)) {
            app.write_line(R"({"id":null,"err":"malformed request line"})");
            continue;
        }
        json::Value id = parsed->value.value("id", json::Value());
        pending.add();
        app.run_on_main([&app, &router, &pending, id = std::move(id), request = std::move(*parsed)]() mutable {
            router.route(*app.window("overlay"), std::move(request), &id,
                         [&app, &pending](framework::core::FramedAnswer a) {
                             app.write_answer(a);
                             pending.finish();
                         });
        });
    }
    // As the desktop program does on quitting: children stop first, so that no answer still
    // waits on one of them; then whatever is still running may answer for a while.
    run_shutdown_steps();
    if (!pending.wait(answers_after_end_of_input))
        log::app().warn("input ended; calls still running after {} s are abandoned",
                        answers_after_end_of_input.count());
    app.exit(0);
}
