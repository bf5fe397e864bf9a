/*
 * Filters a web view's context menu each time it is about to open. The handler first removes the
 * items whose action is not in a fixed list, and only then thins out the separators, since their
 * neighbours are not known earlier. The menu is edited in place while it is walked by position.
 */
#include "framework/gtk/context_menu.hpp"

#include <algorithm>
#include <array>

namespace meshlo::framework::gtk {

namespace {

// A list of what stays, not of what goes: an action not named here is removed, including ones a
// newer WebKit may add.
constexpr std::array kept_actions = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
};

bool kept(WebKitContextMenuItem* item) {
    // Separators stay for now; tidy_separators judges them once the other items are gone.
    if (webkit_context_menu_item_is_separator(item)) return true;
    auto action = webkit_context_menu_item_get_stock_action(item);
    return std::find(kept_actions.begin(), kept_actions.end(), action) != kept_actions.end();
}

// Separators only between two kept items.
void tidy_separators(WebKitContextMenu* menu) {
    // Starts false, so that a leading separator is removed.
    bool after_item = false;
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        bool separator = webkit_context_menu_item_is_separator(item);
        bool last = i + 1 == webkit_context_menu_get_n_items(menu);
        // Separator, Copy, separator, separator, Paste becomes Copy, separator, Paste.
        if (separator && (!after_item || last)) {
            webkit_context_menu_remove(menu, item);
            // The position stays, because the next item has moved into it.
            continue;
        }
        after_item = !separator;
        ++i;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // The count is read again on each turn, as removals shrink it; the position advances only past
    // a kept item.
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (kept(item))
            ++i;
        else
            webkit_context_menu_remove(menu, item);
    }
    tidy_separators(menu);
    return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

}  // namespace

void offer_only_editing_in_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace meshlo::framework::gtk
