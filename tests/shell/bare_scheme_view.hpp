#pragma once
// The platform's floor for our asset scheme: a bare web view in a window and web context of
// its own, serving bodies on the "floor" scheme straight from memory with the toolkit's own
// memory stream, and nothing else.
#include <gtk/gtk.h>
#include <map>
#include <string>
#include <webkit2/webkit2.h>

#include "base/json.hpp"

namespace meshlo::test {

// Runs `body` as an async function in `view`'s page and answers JSON.stringify of its
// result. The main loop meanwhile waits for its sources as the program's own loop does,
// with no polling that could slow a body delivered piece by piece.
json::Value run_script(WebKitWebView* view, const std::string& body);

class BareSchemeView {
public:
    // `bodies`: path -> body, served as "floor:///<path>"; the view opens "floor:///index.html".
    explicit BareSchemeView(std::map<std::string, std::string> bodies);
    ~BareSchemeView();
    BareSchemeView(const BareSchemeView&) = delete;
    BareSchemeView& operator=(const BareSchemeView&) = delete;

    bool wait_loaded();
    json::Value run(const std::string& body) { return run_script(view_, body); }

private:
    static void serve(WebKitURISchemeRequest* request, gpointer self);

    std::map<std::string, std::string> bodies_;
    GtkWidget* window_;
    WebKitWebView* view_;
};

// Script that fetches `url` whole and answers the milliseconds it took in the page, or -1
// when the body was not `expected_bytes` long.
std::string timed_fetch_script(const std::string& url, std::size_t expected_bytes);

}  // namespace meshlo::test
