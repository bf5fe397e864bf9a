/*
 * Queues jobs for one thread that runs them in order, and writes events and answers to standard
 * output as whole lines. Every write holds one output lock through its flush, so lines from
 * different threads never mix. A second lock guards the job queue and the stop flag.
 */
#include "tests/host/host_app.hpp"

#include <cstdio>
#include <unistd.h>

#include "app/shutdown.hpp"

namespace meshlo::host {

// The thread is the last member declared, so the queue it waits on exists before it starts.
HostApp::HostApp(std::filesystem::path executable_dir)
    : executable_dir_(std::move(executable_dir)), main_thread_([this] { main_loop(); }) {}

HostApp::~HostApp() {
    {
        std::lock_guard lock(main_mutex_);
        stopping_ = true;
    }
    main_wake_.notify_all();
    main_thread_.join();
}

void HostApp::write_line(const std::string& line) {
    std::lock_guard lock(out_mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void HostApp::write_answer(const framework::core::FramedAnswer& answer) {
    std::lock_guard lock(out_mutex_);
    for (std::string_view piece : {std::string_view(answer.head), std::string_view(answer.body), answer.tail})
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void HostApp::emit(const std::string& event, const std::string& payload_json) {
    write_line("{\"event\":" + nlohmann::json(event).dump() + ",\"payload\":" + payload_json + "}");
}

Window* HostApp::window(std::string_view label) { return label == "overlay" ? &overlay_ : nullptr; }

void HostApp::run_on_main(std::function<void()> job) {
    {
        std::lock_guard lock(main_mutex_);
        main_jobs_.push_back(std::move(job));
    }
    main_wake_.notify_one();
}

void HostApp::main_loop() {
    std::unique_lock lock(main_mutex_);
    for (;;) {
        main_wake_.wait(lock, [this] { return stopping_ || !main_jobs_.empty(); });
        // Tested on the queue, not the flag: jobs queued before the stop still run.
        if (main_jobs_.empty()) return;
        auto job = std::move(main_jobs_.front());
        main_jobs_.pop_front();
        // Released so that a job can queue another without deadlock.
        lock.unlock();
        job();
        lock.lock();
    }
}

void HostApp::exit(int code) {
    run_shutdown_steps();
    // Held into _exit, so no other thread's line is cut halfway.
    std::lock_guard lock(out_mutex_);
    std::fflush(stdout);
    ::_exit(code);
}

}  // namespace meshlo::host
