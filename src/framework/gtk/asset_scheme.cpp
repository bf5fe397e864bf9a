/*
 * Answers requests on the "meshlo" scheme from two sources: large command answers held under their
 * own path prefix, and the page's assets for other paths. answer_request parses the address and
 * picks the source, then answer_with or answer_not_found builds the response. The handler keeps
 * only a plain pointer to the page source, so that object is read on every request.
 */
#include "framework/gtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include "framework/gtk/large_replies.hpp"
#include "framework/gtk/releasing_stream.hpp"

namespace meshlo::framework::gtk {

namespace {

void answer_not_found(WebKitURISchemeRequest* request) {
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request keeps its own reference to the response, so the ones made here are dropped.
    g_object_unref(response);
    g_object_unref(empty);
}

// `policy`: the page's security policy, for a document.
void answer_with(WebKitURISchemeRequest* request, std::string bytes, const std::string& content_type,
                 const char* cache_control, const char* policy) {
    // The body takes the bytes over: no second copy while the page reads them.
    auto size = static_cast<gint64>(bytes.size());
    // The size had to be read before this move, which takes the contents out of `bytes`.
    GInputStream* body = releasing_stream_new(std::move(bytes));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", cache_control);
    if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& source = *static_cast<const PageSource*>(data);
    // An address that does not parse gives null, and then `ours` is false and the answer is 404.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    bool ours = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
    const char* uri_path = uri ? g_uri_get_path(uri) : "";
    // Copied because uri_path points into `uri`, which is released next. An empty path counts as
    // "/".
    std::string path = *uri_path ? uri_path : "/";
    if (uri) g_uri_unref(uri);

    if (ours && path.starts_with(large_reply_prefix)) {
        auto held = take_large_reply(path);
        // The relay script turns this 404 into an error for the waiting call, so the page's
        // promise is still rejected.
        if (!held) return answer_not_found(request);
        // The text answers one single call, so no cache may keep it.
        return answer_with(request, std::move(*held), "application/json; charset=utf-8", "no-store", nullptr);
    }
    // A host other than "localhost" is answered like a missing file, without asking the source.
    auto asset = ours ? source.find_asset(path) : std::nullopt;
    if (!asset) return answer_not_found(request);
    // Only HTML documents carry the policy; null leaves the header out for scripts, styles and
    // images.
    const char* policy = source.is_html(asset->content_type) ? source.security_policy.c_str() : nullptr;
    answer_with(request, std::move(asset->bytes), asset->content_type, "no-cache", policy);
}

}  // namespace

void serve_assets(WebKitWebContext* context, const PageSource& source) {
    // The cast only fits the pointer through gpointer; answer_request makes it const again. No
    // destroy function is given, since the source is not owned here.
    webkit_web_context_register_uri_scheme(context, "meshlo", answer_request, const_cast<PageSource*>(&source),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // As a secure scheme, its content raises no mixed-content warnings.
    webkit_security_manager_register_uri_scheme_as_secure(security, "meshlo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "meshlo");
}

}  // namespace meshlo::framework::gtk
