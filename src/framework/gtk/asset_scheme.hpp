#pragma once
// Serves a page source on the "meshlo" scheme of one web context.
#include <webkit2/webkit2.h>

#include "framework/gtk/page_source.hpp"

namespace meshlo::framework::gtk {

// `source` must outlive `context`.
void serve_assets(WebKitWebContext* context, const PageSource& source);

}  // namespace meshlo::framework::gtk
