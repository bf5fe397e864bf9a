#pragma once
// A top-level GTK window, made from its configuration, holding the web view that shows a
// page source.
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <thread>
#include <webkit2/webkit2.h>

#include "app/app.hpp"
#include "framework/core/app_config.hpp"
#include "framework/gtk/page_events.hpp"
#include "framework/gtk/page_source.hpp"
#include "framework/gtk/screen_cover.hpp"

namespace meshlo::framework::gtk {

class DesktopApp;
class PageBridge;

class OverlayWindow final : public Window {
public:
    // Main thread, after gtk_init. `source` must outlive the window.
    OverlayWindow(DesktopApp& app, core::WindowConfig spec, const PageSource& source);
    ~OverlayWindow() override;

    std::string label() const override { return spec_.label; }
    void show() override;
    void hide() override;
    void focus() override;
    bool is_visible() const override;

    void deliver_events(const std::vector<ListenerRun>& runs);
    // Runs `handler` on the main thread each time the view commits a new document (the first
    // load and every reload).
    void on_new_document(std::function<void()> handler);

    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    WebKitWebView* web_view() const { return view_; }

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    // GTK may only be touched from the thread that made the window; workers' calls go there.
    bool on_gtk_thread() const;

    std::thread::id gtk_thread_ = std::this_thread::get_id();
    core::WindowConfig spec_;
    ScreenCover cover_ = ScreenCover::fullscreen;
    const PageSource& source_;
    WebKitWebContext* context_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PageBridge> bridge_;
    std::function<void()> on_new_document_;
};

}  // namespace meshlo::framework::gtk
