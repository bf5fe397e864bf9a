#pragma once
// The application handle of the desktop program: managed states, events to the page's
// subscribed listeners, the overlay window, main-thread jobs and the orderly exit.
#include <memory>

#include "app/app.hpp"
#include "framework/core/event_listeners.hpp"
#include "framework/gtk/page_events.hpp"

namespace meshlo::framework::gtk {

class OverlayWindow;

class DesktopApp final : public App {
public:
    DesktopApp();
    ~DesktopApp() override;

    // Must run on the main thread after gtk_init; the window is the app's from then on.
    void attach_window(std::unique_ptr<OverlayWindow> window);
    OverlayWindow* overlay() const { return overlay_.get(); }

    core::EventListeners& listeners() { return listeners_; }

    void emit(const std::string& event, const std::string& payload_json) override;
    bool has_listener(const std::string& event) const override;
    // Main thread: hands the page the events queued so far, before an answer goes to it.
    void deliver_queued_events() { page_events_.deliver_queued(); }
    Window* window(std::string_view label) override;
    void run_on_main(std::function<void()> job) override;
    void exit(int code) override;
    std::filesystem::path executable_dir() const override;
    std::filesystem::path resource_dir() const override;

private:
    void deliver(const std::vector<QueuedRun>& batch);

    core::EventListeners listeners_;
    PageEvents page_events_{[this](const std::vector<QueuedRun>& batch) { deliver(batch); }};
    std::unique_ptr<OverlayWindow> overlay_;
};

}  // namespace meshlo::framework::gtk
