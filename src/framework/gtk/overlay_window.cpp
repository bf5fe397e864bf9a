#include "framework/gtk/overlay_window.hpp"

#include <gdk/gdkx.h>
#include <string_view>

#include "framework/gtk/asset_scheme.hpp"
#include "framework/gtk/context_menu.hpp"
#include "framework/gtk/main_thread.hpp"
#include "framework/gtk/page_bridge.hpp"
#include "framework/gtk/screen_cover.hpp"
#include "framework/gtk/script_dialog.hpp"

namespace meshlo::framework::gtk {

namespace {

void make_transparent(GtkWidget* window, WebKitWebView* view) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
}

void size_to_monitor(GtkWindow* window) {
    GdkRectangle area = primary_monitor_area(gdk_display_get_default());
    if (area.width > 0 && area.height > 0) gtk_window_set_default_size(window, area.width, area.height);
}

// The context of one local page that never navigates: no cache of pages and resources for
// browsing.
WebKitWebContext* single_page_context() {
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// Boxes that scroll inside the page are scrolled by the web process's main thread, not as
// layers of their own: each scrolled box in a layer of its own, tiled, held some 15 MiB more
// in the web process of the shown overlay.
void scroll_boxes_without_layers(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); i++) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "AsyncOverflowScrolling")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

OverlayWindow::OverlayWindow(DesktopApp& app, core::WindowConfig spec, const PageSource& source)
    : spec_(std::move(spec)), source_(source) {
    context_ = single_page_context();
    serve_assets(context_, source_);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", manager, nullptr));
    scroll_boxes_without_layers(view_);
    bridge_ = std::make_unique<PageBridge>(app, *this, source_, view_, manager);
    g_object_unref(manager);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, spec_.title.c_str());
    gtk_window_set_default_size(w, spec_.width, spec_.height);
    if (spec_.fullscreen) cover_ = screen_cover_for_this_desktop();
    // A window that cannot be resized keeps its size even in full screen: give it the screen's.
    if (spec_.fullscreen) size_to_monitor(w);
    gtk_window_set_resizable(w, spec_.resizable || (spec_.fullscreen && cover_ == ScreenCover::maximized));
    gtk_window_set_decorated(w, spec_.decorations);
    gtk_window_set_keep_above(w, spec_.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, spec_.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, spec_.skip_taskbar);
    if (spec_.fullscreen) cover_screen(w, cover_);
    if (spec_.transparent) make_transparent(window_, view_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    show_script_dialogs_natively(view_, w);
    offer_only_editing_in_context_menu(view_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

    std::string entry = std::string(page_origin) + spec_.url;
    webkit_web_view_load_uri(view_, entry.c_str());
    // The X window exists from the start, so the first show only maps it.
    gtk_widget_realize(window_);
    if (spec_.visible) show();
}

OverlayWindow::~OverlayWindow() {
    if (window_) gtk_widget_destroy(window_);
    if (context_) g_object_unref(context_);
}

gboolean OverlayWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    // A close request only hides the window.
    static_cast<OverlayWindow*>(self)->hide();
    return TRUE;
}

void OverlayWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<OverlayWindow*>(self);
    if (event == WEBKIT_LOAD_COMMITTED && window.on_new_document_) window.on_new_document_();
}

void OverlayWindow::on_new_document(std::function<void()> handler) { on_new_document_ = std::move(handler); }

void OverlayWindow::show() {
    if (!on_gtk_thread()) return on_main_thread([this] { show(); });
    gtk_widget_show(window_);
    if (spec_.fullscreen) cover_screen(GTK_WINDOW(window_), cover_);
    if (spec_.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
}

void OverlayWindow::hide() {
    if (!on_gtk_thread()) return on_main_thread([this] { hide(); });
    gtk_widget_hide(window_);
}

void OverlayWindow::focus() {
    if (!on_gtk_thread()) return on_main_thread([this] { focus(); });
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // Shortcut and tray handlers carry no event time; the server's time lets the window
    // manager accept the request.
    guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool OverlayWindow::on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread_; }

bool OverlayWindow::is_visible() const { return gtk_widget_get_visible(window_); }

void OverlayWindow::deliver_events(const std::vector<ListenerRun>& runs) { bridge_->deliver_events(runs); }

}  // namespace meshlo::framework::gtk
