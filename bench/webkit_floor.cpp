// The platform's floor for the window benchmarks: a GTK window with a WebKit view that loads
// a one-line page from a custom scheme, set up as the overlay's window is
// (src/framework/gtk/overlay_window.cpp): an RGBA visual, a clear background and a
// transparent page, undecorated, kept above, the size of the monitor, realized up front.
// Prints the wall-clock time in milliseconds when the page has loaded.
// Without --toggle it is shown at once (for bench/startup). With --toggle (for bench/toggle)
// it starts hidden, titled "webkit floor", and Super+H shows it the way the overlay is shown
// (show, fullscreen, keep above, present) and hides it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <webkit2/webkit2.h>

namespace {

const char page[] = "<!doctype html><title>floor</title><p style=\"color:#fff\">floor</p>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* body = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, body, sizeof page - 1, "text/html");
    g_object_unref(body);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::printf("page loaded %lld\n", static_cast<long long>(now.count()));
    std::fflush(stdout);
}

void show(GtkWidget* window) {
    gtk_widget_show(window);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_present_with_time(GTK_WINDOW(window), gdk_x11_get_server_time(gtk_widget_get_window(window)));
}

void toggle(const char*, void* data) {
    auto* window = static_cast<GtkWidget*>(data);
    if (gtk_widget_get_visible(window)) {
        gtk_widget_hide(window);
        return;
    }
    show(window);
}

void make_transparent(GtkWidget* window, WebKitWebView* view) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
}

void size_to_monitor(GtkWindow* window) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_set_default_size(window, area.width, area.height);
}

}  // namespace

int main(int argc, char** argv) {
    // Painted the way the overlay is (src/main.cpp).
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    bool toggled = argc > 1 && std::strcmp(argv[1], "--toggle") == 0;
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, toggled ? "webkit floor" : "floor");
    size_to_monitor(w);
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_fullscreen(w);
    make_transparent(window, WEBKIT_WEB_VIEW(view));
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
    gtk_widget_realize(window);
    if (toggled) {
        keybinder_init();
        if (!keybinder_bind("<Super>h", toggle, window)) return 1;
    } else {
        show(window);
    }
    gtk_main();
}
