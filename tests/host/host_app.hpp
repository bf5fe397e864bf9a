#pragma once
// The headless application: the native core without a window. Events and answers are
// written as JSON lines on standard output.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "framework/core/event_listeners.hpp"
#include "framework/core/request_router.hpp"

namespace meshlo::host {

class VirtualWindow final : public Window {
public:
    std::string label() const override { return "overlay"; }
    void show() override { visible_ = true; }
    void hide() override { visible_ = false; }
    void focus() override {}
    bool is_visible() const override { return visible_; }

private:
    std::atomic<bool> visible_{false};
};

class HostApp final : public App {
public:
    explicit HostApp(std::filesystem::path executable_dir);
    ~HostApp() override;

    void emit(const std::string& event, const std::string& payload_json) override;
    bool has_listener(const std::string&) const override { return true; }
    Window* window(std::string_view label) override;
    void run_on_main(std::function<void()> job) override;
    void exit(int code) override;
    std::filesystem::path executable_dir() const override { return executable_dir_; }
    std::filesystem::path resource_dir() const override { return executable_dir_; }

    // Writes one line to standard output, whole.
    void write_line(const std::string& line);
    // Writes one answer as a line, its pieces as they are.
    void write_answer(const framework::core::FramedAnswer& answer);

    // The page's event subscriptions; the host writes every event whatever they say.
    framework::core::EventListeners& listeners() { return listeners_; }

private:
    void main_loop();

    std::filesystem::path executable_dir_;
    VirtualWindow overlay_;
    framework::core::EventListeners listeners_;
    std::mutex out_mutex_;

    std::mutex main_mutex_;
    std::condition_variable main_wake_;
    std::deque<std::function<void()>> main_jobs_;
    bool stopping_ = false;
    std::thread main_thread_;
};

}  // namespace meshlo::host
