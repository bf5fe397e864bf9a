// Mission control and the page's confirmation dialog in the real overlay window, with the
// real native commands behind the shipped front end.
#include <gtest/gtest.h>

#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"

namespace meshlo::test {
namespace {

const char* const overwrite_question =
    "Overwrite the listed conflicting files inside the approved workspace? Existing files at those paths will be "
    "replaced.";

class MissionControlWindow : public ::testing::Test {
protected:
    WindowManager wm;
    PageHarness harness = PageHarness::shipped_front_end();
    PageHarness* page = &harness;

    void SetUp() override {
        ASSERT_TRUE(page->wait_loaded());
        // A new user right after setup: onboarded, nothing else chosen yet.
        auto saved = page->run(R"JS(
            const s = await window.__MESHLO__.invoke("get_settings");
            Object.assign(s, { onboarded: true, workspaceRoot: null });
            return (await window.__MESHLO__.invoke("update_settings", { next: s })).onboarded;)JS");
        ASSERT_EQ(saved, true);
        ASSERT_TRUE(page->reload());
        page->window().show();
        ASSERT_TRUE(spin_until([&] { return page->window().is_visible(); }, 5s));
    }

    json::Value when(const std::string& condition, std::chrono::milliseconds timeout = 30s) {
        json::Value value;
        spin_until([&] { return (value = page->run("return " + condition + ";")) != false && !value.is_null(); },
                   timeout);
        return value;
    }

    // The screen as the user sees it, once the compositor has caught up with the page.
    void screenshot(const std::string& name) { screenshot_when_settled(build_dir() / name); }
};

TEST_F(MissionControlWindow, AFreshHomeShowsTheFirstNextActionOfANewUser) {
    // The first poll has answered once the tiles no longer say they have not loaded.
    ASSERT_EQ(when("document.querySelector('.mission-control')?.innerText.includes('has not loaded yet') === false"),
              true);
    auto shown = page->run(R"JS(
        const mc = document.querySelector(".mission-control");
        const tile = (label) => [...mc.querySelectorAll(".status-tile")].find((t) => t.querySelector(".status-tile-label").innerText === label);
        return {
            title: mc.querySelector(".mission-title").innerText,
            next: mc.querySelector(".mission-next").innerText,
            workspace: tile("Workspace").querySelector(".status-tile-value").innerText,
            ai: tile("AI connection").querySelector(".status-tile-detail").innerText,
            api: tile("Harlix API").querySelector(".status-tile-value").innerText,
        };)JS");
    EXPECT_EQ(shown, json::Value::parse(R"J({"title":"Workspace missing","next":"Set workspace","workspace":"missing",
        "ai":"Drel needs an AI connection. Sign in to Harlix or choose another connection mode. (harlix/drel-default)",
        "api":"unreachable"})J"));
    screenshot("mission-control-window.png");
}

// The web view draws the page's dialogs as widgets of its own, above the page.
int visible_children(GtkWidget* view) {
    int count = 0;
    gtk_container_forall(
        GTK_CONTAINER(view),
        [](GtkWidget* child, gpointer n) { *static_cast<int*>(n) += gtk_widget_get_mapped(child); }, &count);
    return count;
}

TEST_F(MissionControlWindow, TheOverwriteConfirmationShowsAboveTheOverlayAndItsAnswerReachesThePage) {
    ASSERT_EQ(when("document.querySelector('.project-sync-panel') !== null"), true);
    std::vector<std::string> asked;
    g_signal_connect(
        page->window().web_view(), "script-dialog",
        G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer seen) -> gboolean {
            if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                static_cast<std::vector<std::string>*>(seen)->push_back(webkit_script_dialog_get_message(dialog));
            return FALSE;
        }),
        &asked);
    GtkWidget* view = GTK_WIDGET(page->window().web_view());
    int width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
    page->run("window.answers = []; return null;");
    // The question comes from a click, as the panel's does; it holds the page until answered.
    auto ask = [&] {
        page->run("document.addEventListener('click', () => answers.push(window.confirm(" +
                  json::Value(overwrite_question).dump() + ")), { once: true }); return null;");
        page->click(width / 2, height - 120);
        return spin_until([&] { return visible_children(view) > 0; }, 10s);
    };
    // A click into the dialog gives it the keyboard, then a key answers it.
    auto answer = [&](const std::string& key) {
        spin_until([] { return false; }, 500ms);
        page->click(width / 2, height / 2);
        page->press(key);
        return spin_until([&] { return visible_children(view) == 0; }, 10s);
    };

    // The question holds the page's thread, so the overlay is drawn before it is asked.
    screenshot("project-sync-window.png");
    ASSERT_TRUE(ask());
    EXPECT_EQ(asked, std::vector<std::string>{overwrite_question});
    screenshot("overwrite-confirmation.png");
    ASSERT_TRUE(answer("Return"));
    EXPECT_EQ(when("answers.length === 1 && answers"), json::Value::parse("[true]"));

    ASSERT_TRUE(ask());
    ASSERT_TRUE(answer("Escape"));
    EXPECT_EQ(when("answers.length === 2 && answers"), json::Value::parse("[true,false]"));
    // The Escape answered the question; the overlay stays.
    EXPECT_FALSE(spin_until([&] { return !page->window().is_visible(); }, 1s));
}

}  // namespace
}  // namespace meshlo::test
