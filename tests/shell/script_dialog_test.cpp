// The page's confirm() in the real window: a modal dialog of the program's own over the
// overlay, answered from the keyboard.
#include <gtest/gtest.h>

#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"

namespace meshlo::test {
namespace {

// The open message dialog over the overlay, or null.
GtkWindow* open_dialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* it = toplevels; it; it = it->next)
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
            found = GTK_WINDOW(it->data);
    g_list_free(toplevels);
    return found;
}

std::string dialog_text(GtkWindow* dialog) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// A click asks, as the page's own controls do; script run from the test could not ask:
// its answer would wait on the dialog.
const char* asking_page = R"HTML(<!doctype html>
<button id="ask" style="position: fixed; left: 40px; top: 40px; width: 300px; height: 100px">Replace</button>
<script src="/ask.js"></script>)HTML";
const char* asking_script = R"JS(document.getElementById("ask").addEventListener("click", () => {
  window.answer = confirm("Replace notes.txt in the workspace?");
});)JS";

TEST(ScriptDialog, ConfirmAsksInADialogOfTheProgramAndReturnAnswersYesEscapeNo) {
    WindowManager wm;  // it focuses the dialog, as on a desktop
    PageHarness page{{{"/index.html", {"text/html; charset=utf-8", asking_page}},
                      {"/ask.js", {"text/javascript; charset=utf-8", asking_script}}}};
    ASSERT_TRUE(page.wait_loaded());
    page.window().show();
    ASSERT_TRUE(spin_until([&] { return page.window().is_visible(); }, 5s));

    const struct {
        const char* key;
        bool answer;
    } cases[] = {{"Return", true}, {"Escape", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        page.run("window.answer = undefined; return null;");
        page.click(100, 60);
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(spin_until([&] { return (dialog = open_dialog()) != nullptr; }, 10s));
        EXPECT_STREQ(gtk_window_get_title(dialog), "Harlix Meshlo");
        EXPECT_EQ(dialog_text(dialog), "Replace notes.txt in the workspace?");
        EXPECT_TRUE(gtk_window_get_modal(dialog));
        EXPECT_EQ(gtk_window_get_transient_for(dialog), page.window().gtk_window());
        // The key goes to the focused window, once the window manager has focused it.
        ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(dialog); }, 10s));
        page.press(c.key);
        ASSERT_TRUE(spin_until([] { return open_dialog() == nullptr; }, 10s));
        EXPECT_EQ(page.run("return window.answer;"), c.answer);
    }
}

}  // namespace
}  // namespace meshlo::test
