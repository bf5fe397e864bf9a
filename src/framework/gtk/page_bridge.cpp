#include "framework/gtk/page_bridge.hpp"

#include <initializer_list>
#include <sodium.h>

#include "base/json.hpp"
#include "base/json_depth.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "commands/command_table.hpp"
#include "framework/core/capabilities.hpp"
#include "framework/gtk/bridge_scripts.hpp"
#include "framework/gtk/desktop_app.hpp"
#include "framework/gtk/large_replies.hpp"
#include "framework/gtk/main_thread.hpp"

namespace meshlo::framework::gtk {

namespace {

bool is_our_page(std::string_view uri) { return uri.starts_with(page_origin); }

// Documents that belong to the page that made them.
bool is_inherited_document(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

bool has_scheme(std::string_view uri, std::initializer_list<std::string_view> schemes) {
    for (std::string_view scheme : schemes)
        if (uri.size() >= scheme.size() && text::ascii_lower(std::string(uri.substr(0, scheme.size()))) == scheme)
            return true;
    return false;
}

bool opener_scheme(std::string_view uri) { return has_scheme(uri, {"http://", "https://", "mailto:", "tel:"}); }

std::string request_uri(WebKitNavigationAction* action) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// The reply slot of one call. Answered at most once, always on the main thread; released
// on the main thread too, whichever thread drops the last reference.
struct ReplySlot {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::weak_ptr<int> document;  // the document that made the call
    bool answered = false;
};

std::shared_ptr<ReplySlot> make_slot(WebKitScriptMessageReply* reply, JSCContext* context,
                                     std::weak_ptr<int> document) {
    auto* slot =
        new ReplySlot{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)), std::move(document)};
    return std::shared_ptr<ReplySlot>(slot, [](ReplySlot* s) {
        on_main_thread([s] {
            webkit_script_message_reply_unref(s->reply);
            g_object_unref(s->context);
            delete s;
        });
    });
}

// The reply is the framed answer's text, or for a large one the path the relay fetches it from.
// The events emitted before it reach the page first, as they would without their queue.
core::FramedReply reply_to(const std::shared_ptr<ReplySlot>& slot, DesktopApp& app) {
    return [slot, &app](core::FramedAnswer answer) {
        on_main_thread([slot, &app, text = std::move(answer).joined()]() mutable {
            if (slot->answered) return;
            slot->answered = true;
            app.deliver_queued_events();
            if (text.size() > large_reply_bytes) {
                auto document = slot->document.lock();
                if (!document) return;  // no one is left to fetch it
                text = hold_large_reply(document.get(), std::move(text));
            }
            JSCValue* value = jsc_value_new_string(slot->context, text.c_str());
            webkit_script_message_reply_return_value(slot->reply, value);
            g_object_unref(value);
        });
    };
}

void open_with_opener(const PageSource& source, const std::string& uri) {
    if (opener_scheme(uri) && core::opener_allows(uri)) source.open_url(uri);
}

}  // namespace

PageBridge::PageBridge(DesktopApp& app, Window& window, const PageSource& source, WebKitWebView* view,
                       WebKitUserContentManager* manager)
    : app_(app),
      window_(window),
      source_(source),
      view_(view),
      key_(random_hex(32)),
      router_(core::PluginHost{app, app.listeners(), source.open_url}, core::PageOrigin::embedded) {
    const std::string allowed = std::string(page_origin) + "*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* api = webkit_user_script_new(page_api_script(key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        relay_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        bridge_world, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, api);
    webkit_user_content_manager_add_script(manager, relay);
    webkit_user_script_unref(api);
    webkit_user_script_unref(relay);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "meshloIpc", bridge_world);
    g_signal_connect(manager, "script-message-with-reply-received::meshloIpc", G_CALLBACK(on_message), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

PageBridge::~PageBridge() { drop_large_replies(document_.get()); }

bool PageBridge::page_is_ours() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && is_our_page(uri);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
    try {
        static_cast<PageBridge*>(self)->handle_message(message, reply);
    } catch (const std::exception& e) {
        log::app().error("page call failed: {}", e.what());
    }
    return TRUE;
}

void PageBridge::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    // A call that fails any check is dropped unanswered.
    if (!page_is_ours() || !jsc_value_is_string(message)) return;
    // As bytes with their length: a NUL inside is the reader's to refuse, not an end of the text.
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    auto parsed = core::RequestRouter::read_request(std::string_view(data ? data : "", size));
    g_bytes_unref(bytes);
    if (!parsed || !parsed->value.is_object()) return;
    json::Value& request = parsed->value;
    auto key = request.find("key");
    if (key == request.end() || !key->is_string()) return;
    const std::string& given = key->get_ref<const std::string&>();
    if (given.size() != key_.size() || sodium_memcmp(given.data(), key_.data(), key_.size()) != 0) return;
    if (request.value("kind", "") != "invoke" || !core::RequestRouter::names_a_command(request)) return;
    // The answer carries the call's number, so the page matches it without a wrapper of its own.
    json::Value id = request.value("id", json::Value());
    router_.route(window_, std::move(*parsed), &id,
                  reply_to(make_slot(reply, jsc_value_get_context(message), document_), app_));
}

gboolean PageBridge::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto& bridge = *static_cast<PageBridge*>(self);
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    std::string uri = request_uri(action);

    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window && (is_our_page(uri) || is_inherited_document(uri))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Only links the user follows go out; scripted navigation goes nowhere.
    bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (clicked && bridge.page_is_ours())
        open_with_opener(bridge.source_, uri);
    else
        log::app().warn("navigation away from the page refused ({})", uri.substr(0, uri.find(':')));
    return TRUE;
}

GtkWidget* PageBridge::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    // No second web view: a window the user opens (a terminal link, a docs button) shows a
    // web address in the desktop's browser, and nothing else leaves the page this way.
    auto& bridge = *static_cast<PageBridge*>(self);
    std::string uri = request_uri(action);
    bool web = has_scheme(uri, {"http://", "https://"});
    if (web && webkit_navigation_action_is_user_gesture(action) && bridge.page_is_ours())
        open_with_opener(bridge.source_, uri);
    else
        log::app().warn("window opened by the page refused ({})", uri.substr(0, uri.find(':')));
    return nullptr;
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& bridge = *static_cast<PageBridge*>(self);
    // A new document has none of the old page's listeners, and fetches none of its answers.
    if (event == WEBKIT_LOAD_COMMITTED) {
        bridge.app_.listeners().clear();
        drop_large_replies(bridge.document_.get());
        bridge.document_ = std::make_shared<int>();
    }
    if (event == WEBKIT_LOAD_FINISHED) log::app().info("page loaded");
}

void PageBridge::deliver_events(const std::vector<ListenerRun>& runs) {
    // One script text for every call, the events in its arguments: the page's engine caches
    // what it compiles by script text, so a text per call costs memory per call. The events
    // go as one JSON array of runs, each [[listener, ...], payload, ...]; each payload is JSON
    // already, so a run's payloads go on as the one text they were queued in.
    static constexpr const char* dispatch = "window.__MESHLO_DISPATCH__(JSON.parse(events));";
    std::size_t size = 2;
    for (const auto& run : runs) size += run.payloads_json.size() + 24 * run.listeners.size() + 8;
    std::string text;
    text.reserve(size);
    text += '[';
    for (const auto& run : runs) {
        if (text.size() > 1) text += ',';
        text += "[[";
        for (std::size_t i = 0; i < run.listeners.size(); ++i) {
            if (i > 0) text += ',';
            text += std::to_string(run.listeners[i]);
        }
        text += "],";
        text += run.payloads_json;
        text += ']';
    }
    text += ']';
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "events", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(view_, dispatch, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

}  // namespace meshlo::framework::gtk
