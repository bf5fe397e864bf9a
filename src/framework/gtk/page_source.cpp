/*
 * Builds the page source of the embedded front end, taking assets, the HTML test and the security
 * policy from the core and sending links to the desktop's default handler.
 */
#include "framework/gtk/page_source.hpp"

#include <gio/gio.h>

#include "base/log.hpp"

namespace meshlo::framework::gtk {

namespace {

void open_with_default_handler(const std::string& url) {
    GError* error = nullptr;
    // A failed launch is only logged; the caller hears nothing.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        log::app().warn("could not open a link: {}", error->message);
        g_error_free(error);
    }
}

}  // namespace

PageSource embedded_front_end() {
    return PageSource{
        .find_asset = core::find_asset,
        .is_html = core::is_html,
        .security_policy = core::served_security_policy(),
        .open_url = open_with_default_handler,
    };
}

}  // namespace meshlo::framework::gtk
