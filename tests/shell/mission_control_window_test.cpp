// Mission control and the page's confirmation dialog in the real overlay window, with the
// real native commands behind the shipped front end.
#include <gtest/gtest.h>

#include <optional>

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
    BusyWindow busy;
    PageHarness harness = PageHarness::shipped_front_end();
    PageHarness* page = &harness;

    void SetUp() override {
        ASSERT_TRUE(page->wait_loaded());
        // A new user right after setup: onboarded, nothing else chosen yet.
        ASSERT_TRUE(page->finish_setup("{ workspaceRoot: null }"));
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

// The text of the program's dialog open over the overlay, or nothing.
std::optional<std::string> open_dialog_text() {
    std::optional<std::string> text;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next)
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data))) {
            gchar* shown = nullptr;
            g_object_get(it->data, "text", &shown, nullptr);
            text = shown ? shown : "";
            g_free(shown);
        }
    g_list_free(toplevels);
    return text;
}

bool dialog_has_keyboard() {
    GList* toplevels = gtk_window_list_toplevels();
    bool active = false;
    for (GList* it = toplevels; it; it = it->next)
        active |= GTK_IS_MESSAGE_DIALOG(it->data) && gtk_window_is_active(GTK_WINDOW(it->data));
    g_list_free(toplevels);
    return active;
}

TEST_F(MissionControlWindow, TheOverwriteConfirmationShowsAboveTheOverlayAndItsAnswerReachesThePage) {
    ASSERT_EQ(when("document.querySelector('.project-sync-panel') !== null"), true);
    std::vector<std::string> asked;
    GtkWidget* view = GTK_WIDGET(page->window().web_view());
    int width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
    page->run("window.answers = []; return null;");
    // The question comes from a click, as the panel's does; it holds the page until answered.
    auto ask = [&] {
        page->run("document.addEventListener('click', () => answers.push(window.confirm(" +
                  json::Value(overwrite_question).dump() + ")), { once: true }); return null;");
        page->click(width / 2, height - 120);
        if (!spin_until([&] { return open_dialog_text().has_value(); }, 10s)) return false;
        asked.push_back(*open_dialog_text());
        return true;
    };
    // Once the window manager has given the dialog the keyboard, a key answers it.
    auto answer = [&](const std::string& key) {
        if (!spin_until(dialog_has_keyboard, 10s)) return false;
        page->press(key);
        return spin_until([&] { return !open_dialog_text(); }, 10s);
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
