#pragma once
// The page bridge of one web view: the injected scripts, the message handler that takes
// the page's calls, the navigation and new-window guard, and event delivery to the page's listeners.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

#include "app/app.hpp"
#include "framework/core/request_router.hpp"
#include "framework/gtk/page_events.hpp"
#include "framework/gtk/page_source.hpp"

namespace meshlo::framework::gtk {

class DesktopApp;

class PageBridge {
public:
    // Installs itself on `view` (whose content manager must be `manager`); `window` is the
    // window the calls come from. Everything here lives on the main thread.
    PageBridge(DesktopApp& app, Window& window, const PageSource& source, WebKitWebView* view,
               WebKitUserContentManager* manager);
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;
    ~PageBridge();

    // Calls the page's dispatcher once for all of them, in their order.
    void deliver_events(const std::vector<ListenerRun>& runs);

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
    bool page_is_ours() const;

    DesktopApp& app_;
    Window& window_;
    const PageSource& source_;
    WebKitWebView* view_;
    std::string key_;
    // One per document: the large answers held for it are held under it, and a late answer
    // to a document that is gone is not held at all.
    std::shared_ptr<int> document_ = std::make_shared<int>();
    core::RequestRouter router_;
};

}  // namespace meshlo::framework::gtk
