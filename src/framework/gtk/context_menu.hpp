#pragma once
// The web view's own context menu, cut down to editing: a page that never navigates offers no
// Back, Forward, Stop or Reload, nor opens or downloads links and images.
#include <webkit2/webkit2.h>

namespace meshlo::framework::gtk {

// From now on `view`'s context menus keep only their editing and copying items; a menu left
// with none is not shown.
void offer_only_editing_in_context_menu(WebKitWebView* view);

}  // namespace meshlo::framework::gtk
