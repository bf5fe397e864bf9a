// The web view's own context menu offers editing only, never navigation; and a page that is
// loaded anew closes the terminal sessions the one before had opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "framework/gtk/default_icon.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"
#include "shell/setup_app.hpp"

namespace meshlo::test {
namespace {

// Fixed positions let the test aim by coordinates: the field covers x 100 to 400 and y 100 to 140,
// so 200,120 falls inside it, and 150,325 falls on the link's text. Moving an element means
// changing the points in the cases too.
const char* page_html = R"HTML(<!doctype html><body style="margin:0">
<input id="field" value="some text" style="position:fixed;left:100px;top:100px;width:300px;height:40px">
<a href="https://example.com/" style="position:fixed;left:100px;top:300px;font-size:40px">a link</a>
</body>)HTML";

// What each context menu held once the program's own handler was done with it; a menu that
// handler suppressed is counted but holds nothing.
struct MenuProbe {
    int opened = 0;
    std::vector<std::vector<WebKitContextMenuAction>> shown;

    explicit MenuProbe(WebKitWebView* view) {
        // The emission hook sees each context-menu signal before the connected handlers run, so it
        // counts even a menu that an earlier handler stops. on_menu is an ordinary handler and
        // runs after those connected before it, which is why the probe must be made once the
        // window has its own.
        hook_ = g_signal_add_emission_hook(
            g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
            [](GSignalInvocationHint*, guint, const GValue*, gpointer self) -> gboolean {
                static_cast<MenuProbe*>(self)->opened++;
                // TRUE keeps the hook installed for the next menu.
                return TRUE;
            },
            this, nullptr);
        g_signal_connect(view, "context-menu", G_CALLBACK(on_menu), this);
    }
    // The hook belongs to the signal, not to one view, so it would go on calling with a dangling
    // `this` if it stayed.
    ~MenuProbe() { g_signal_remove_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), hook_); }

    static gboolean on_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer self) {
        std::vector<WebKitContextMenuAction> actions;
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
            actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
        static_cast<MenuProbe*>(self)->shown.push_back(actions);
        return TRUE;  // nothing pops up over the test
    }

private:
    gulong hook_;
};

bool holds(const std::vector<WebKitContextMenuAction>& actions, WebKitContextMenuAction action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

TEST(PageMenu, OffersEditingInFieldsAndNoNavigationAnywhere) {
    PageHarness page{{{"/index.html", {"text/html; charset=utf-8", page_html}}}};
    ASSERT_TRUE(page.wait_loaded());
    page.window().show();
    ASSERT_TRUE(spin_until([&] { return visible_overlay().has_value(); }, 10s));
    // A page with history behind it, so Back has something to offer.
    ASSERT_TRUE(page.reload());
    MenuProbe probe(page.window().web_view());

    struct Case {
        const char* name;
        int x, y;
        std::vector<WebKitContextMenuAction> kept;  // empty: no menu at all
    };
    // Each point picks one kind of target. `kept` lists what must be there, and other entries are
    // allowed unless they are in `never`.
    const std::vector<Case> cases = {
        {"text field",
         200,
         120,
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"link", 150, 325, {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
        {"page", 700, 600, {}},
    };
    const std::vector<WebKitContextMenuAction> never = {
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts grow over all cases, so each case compares with its own starting values.
        // After the field and the link both stand at 2; the click on the bare page raises opened
        // to 3 while shown stays at 2.
        int opened = probe.opened;
        auto shown = probe.shown.size();
        run_tool("xdotool", {"mousemove", std::to_string(c.x), std::to_string(c.y)});
        spin_until([] { return false; }, 100ms);
        run_tool("xdotool", {"click", "3"});
        // Waits on opened rather than shown, since a suppressed menu never reaches shown.
        ASSERT_TRUE(spin_until([&] { return probe.opened > opened; }, 5s)) << "no context menu was asked for";
        // Leaves time for a menu that should not come, as the check for its absence would
        // otherwise prove little.
        spin_until([] { return false; }, 100ms);
        if (c.kept.empty()) {
            EXPECT_EQ(probe.shown.size(), shown) << "a menu with nothing to offer is shown";
            continue;
        }
        ASSERT_EQ(probe.shown.size(), shown + 1);
        for (auto action : c.kept) EXPECT_TRUE(holds(probe.shown.back(), action)) << action;
        for (auto action : never) EXPECT_FALSE(holds(probe.shown.back(), action)) << action;
    }
}

TEST(PageMenu, AReloadedPageClosesTheTerminalsOfTheOneBefore) {
    TempDir folder;
    auto shell = folder.path() / "shell";
    // exec replaces the script with sleep under the same pid, so the number written to the file
    // stays that of the terminal's process. Its 600 seconds far outlast the waits below, so an
    // early end is not sleep running out.
    std::ofstream(shell) << "#!/bin/sh\necho $$ > '" << (folder.path() / "pid").string() << "'\nexec sleep 600\n";
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    // Set before terminal_open, so that the terminal starts the script instead of the user's own
    // shell.
    ScopedEnv login_shell("SHELL", shell.string());

    PageHarness page{{{"/index.html", {"text/html; charset=utf-8", "<!doctype html><p>terminal</p>"}}}};
    ASSERT_TRUE(page.wait_loaded());
    ASSERT_TRUE(shell::setup_app(page.app(), framework::gtk::load_default_icon(), shell::Start::normal));
    ASSERT_NE(page.run("return await window.__MESHLO__.invoke('set_workspace_root', { path: " +
                       json::Value(folder.path().string()).dump() + " });"),
              nullptr);
    auto id = page.run("return await window.__MESHLO__.invoke('terminal_open', { cols: 80, rows: 24 });");
    ASSERT_TRUE(id.is_string()) << id.dump();
    auto pid_file = folder.path() / "pid";
    // The redirection creates the file before echo fills it, so existence alone could lead to
    // reading an empty file.
    ASSERT_TRUE(
        eventually([&] { return std::filesystem::exists(pid_file) && std::filesystem::file_size(pid_file) > 0; }));
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    // A failed read leaves 0, and kill(0, 0) would address the test's own process group and
    // succeed.
    ASSERT_GT(pid, 0);

    ASSERT_TRUE(page.reload());
    // Signal 0 delivers nothing and only asks whether the pid exists. An ended but unreaped
    // process still counts as existing, so this also needs the shell to be reaped.
    EXPECT_TRUE(spin_until([&] { return ::kill(pid, 0) != 0; }, 5s)) << "the shell outlived its page";
    // The new page tries the old page's id. The rejection is caught and returned as a value,
    // because run would otherwise throw; 'written' would mean that the session was still open.
    auto write = page.run("try { await window.__MESHLO__.invoke('terminal_write', { id: " + id.dump() +
                          ", data: 'x' }); return 'written'; } catch (e) { return e; }");
    EXPECT_EQ(write, "unknown pty session: " + id.get<std::string>());
}

}  // namespace
}  // namespace meshlo::test
