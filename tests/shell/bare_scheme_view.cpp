/*
 * Serves pages from memory to a bare WebKit view and runs scripts in them, as a baseline for how
 * fast a custom scheme can deliver a body. The constructor registers the scheme and starts the
 * load, but requests reach serve while the main loop runs, so wait_loaded comes before the first
 * script. run_script blocks in that same loop until the page answers, and timed_fetch_script
 * builds a body for it that measures one fetch.
 */
#include "shell/bare_scheme_view.hpp"

#include "shell/desktop_session.hpp"

namespace meshlo::test {

using namespace std::chrono_literals;

BareSchemeView::BareSchemeView(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
    WebKitWebContext* context = webkit_web_context_new();
    // The handler gets this object as a plain pointer and the bodies are lent from it, so the
    // object must stay in place while requests are served.
    webkit_web_context_register_uri_scheme(context, "floor", serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marked as secure and open to CORS so that the page may fetch from its own scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    // The view keeps its own reference to the context.
    g_object_unref(context);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, "floor:///index.html");
}

// Destroying the window destroys the view inside it.
BareSchemeView::~BareSchemeView() { gtk_widget_destroy(window_); }

void BareSchemeView::serve(WebKitURISchemeRequest* request, gpointer self) {
    auto& bodies = static_cast<BareSchemeView*>(self)->bodies_;
    auto found = bodies.find(webkit_uri_scheme_request_get_path(request));
    if (found == bodies.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The bytes are lent, not copied, which keeps copying out of the measured time; the map must
    // not change while a stream reads from it.
    GBytes* bytes = g_bytes_new_static(found->second.data(), found->second.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(found->second.size()),
                                     found->first.ends_with(".html") ? "text/html" : "application/octet-stream");
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

bool BareSchemeView::wait_loaded() {
    // A view that has not begun to load is not loading either, so the address is checked as well.
    return spin_until([this] { return !webkit_web_view_is_loading(view_) && webkit_web_view_get_uri(view_); }, 10s);
}

json::Value run_script(WebKitWebView* view, const std::string& body) {
    struct Pending {
        bool done = false, timed_out = false;
        std::string result = "null";
    } pending;
    // The inner function lets the body use return and await: "return 1 + 1;" arrives here as the
    // text "2" and is parsed to a number.
    std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& p = *static_cast<Pending*>(data);
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            // A script that throws gives no value and one that returns nothing gives no string;
            // both leave the result at "null".
            if (value && jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                p.result = text;
                g_free(text);
            }
            if (value) g_object_unref(value);
            p.done = true;
        },
        &pending);
    // The loop below blocks until a source is ready, so this timer also wakes it when the page
    // stays silent.
    guint limit = g_timeout_add_seconds(
        120,
        [](gpointer data) {
            static_cast<Pending*>(data)->timed_out = true;
            return G_SOURCE_REMOVE;
        },
        &pending);
    while (!pending.done && !pending.timed_out) g_main_context_iteration(nullptr, TRUE);
    if (pending.timed_out) throw std::runtime_error("page script hung");
    // The timer points at a local variable and has to go before the function returns. After a
    // timeout it has already removed itself.
    g_source_remove(limit);
    return json::Value::parse(pending.result);
}

// The address goes in as a JSON string, which quotes it for the script. The clock stops after the
// whole body has been read, and a body of the wrong length gives -1, so a cut-off delivery cannot
// pass for a fast one.
std::string timed_fetch_script(const std::string& url, std::size_t expected_bytes) {
    return "const t0 = performance.now(); const r = await fetch(" + json::Value(url).dump() +
           ", { cache: 'no-store' }); const b = await r.arrayBuffer(); const ms = performance.now() - t0; "
           "return b.byteLength === " +
           std::to_string(expected_bytes) + " ? ms : -1;";
}

}  // namespace meshlo::test
