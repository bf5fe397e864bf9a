// The headless host: runs the native core without a window. One JSON request per line
// on stdin ({"id":1,"cmd":"get_settings","args":{}}), one JSON line per answer
// ({"id":1,"ok":<result>} or {"id":1,"err":"<text>"}) and per event on stdout.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

#include "app/shutdown.hpp"
#include "base/endpoints.hpp"
#include "base/json_depth.hpp"
#include "base/log.hpp"
#include "commands/command_table.hpp"
#include "commands/startup.hpp"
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
    void wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return count == 0; });
    }
};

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

    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::filesystem::path exe_dir =
        n > 0 ? std::filesystem::path(std::string(self, n)).parent_path() : std::filesystem::path();

    host::HostApp app(exe_dir);
    if (auto ok = startup::manage_states(app); !ok) {
        std::fprintf(stderr, "%s\n", ok.error().chain().c_str());
        return 101;
    }
    if (startup_tasks) startup::start_background_tasks(app);

    Pending pending;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto parsed = json::parse_bounded(line, commands::max_request_depth);
        if (!parsed || !parsed->value.is_object() || !parsed->value.contains("cmd") ||
            !parsed->value["cmd"].is_string()) {
            app.write_line(R"({"id":null,"err":"malformed request line"})");
            continue;
        }
        json::Value& request = parsed->value;
        json::Value id = request.value("id", json::Value());
        auto answer_line = [id](const commands::Answer& a) {
            return "{\"id\":" + id.dump() + (a.ok ? ",\"ok\":" + a.text : ",\"err\":" + json::Value(a.text).dump()) +
                   "}";
        };
        if (parsed->too_deep) {
            app.write_line(answer_line(commands::Answer::failure(commands::CommandTable::nested_too_deep())));
            continue;
        }
        std::string cmd = request["cmd"].get<std::string>();
        auto found = request.find("args");
        json::Value args = found != request.end() ? std::move(*found) : json::Value::object();
        pending.add();
        auto reply = [&app, &pending, answer_line](commands::Answer a) {
            app.write_line(answer_line(a));
            pending.finish();
        };
        app.run_on_main([&app, cmd, args = std::move(args), reply]() mutable {
            bool handled = commands::command_table().dispatch(app, cmd, std::move(args), app.window("overlay"), reply);
            if (!handled) reply(commands::Answer::failure(commands::CommandTable::not_found(cmd)));
        });
    }
    // As the desktop program does on quitting: children stop first, so that no answer still
    // waits on one of them; then whatever is still running answers.
    run_shutdown_steps();
    pending.wait();
    std::fflush(stdout);
    ::_exit(0);
}
