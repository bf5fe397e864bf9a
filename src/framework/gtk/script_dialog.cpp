#include "framework/gtk/script_dialog.hpp"

namespace meshlo::framework::gtk {

namespace {

constexpr const char* dialog_title = "Harlix Meshlo";

struct OpenDialog {
    WebKitScriptDialog* request;  // referenced while the dialog is open
    GtkWidget* entry;             // the prompt's text field, or null
};

// Also when the dialog goes with its window unanswered: the page then gets the answer of
// a cancelled dialog and runs on.
void release(gpointer data, GClosure*) {
    auto* open = static_cast<OpenDialog*>(data);
    webkit_script_dialog_close(open->request);
    webkit_script_dialog_unref(open->request);
    delete open;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(open->request)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(open->request, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Without a text the page's prompt() answers null, as a cancelled one does.
            if (accepted)
                webkit_script_dialog_prompt_set_text(open->request, gtk_entry_get_text(GTK_ENTRY(open->entry)));
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer parent) {
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
        webkit_script_dialog_get_message(request));
    gtk_window_set_title(GTK_WINDOW(dialog), dialog_title);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Escape answers GTK_RESPONSE_DELETE_EVENT, which counts as Cancel.
    if (asks) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(request));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        gtk_container_add(GTK_CONTAINER(area), entry);
        gtk_widget_show(entry);
    }

    // Answered later: the page waits until the dialog is closed.
    auto* open = new OpenDialog{webkit_script_dialog_ref(request), entry};
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), open, release, GConnectFlags{});
    // Return answers OK: the focus starts on the text field or on OK, never on Cancel.
    gtk_widget_grab_focus(entry ? entry : ok);
    gtk_window_present(GTK_WINDOW(dialog));
    return TRUE;
}

}  // namespace

void show_script_dialogs_natively(WebKitWebView* view, GtkWindow* parent) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), parent);
}

}  // namespace meshlo::framework::gtk
