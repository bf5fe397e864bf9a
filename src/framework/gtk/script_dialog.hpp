#pragma once
// The page's alert, confirm and prompt dialogs as modal GTK dialogs over its window,
// titled with the program's name instead of the page's address.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace meshlo::framework::gtk {

// Answers every script dialog of `view` natively, over `parent`. Both live as long as
// each other.
void show_script_dialogs_natively(WebKitWebView* view, GtkWindow* parent);

}  // namespace meshlo::framework::gtk
