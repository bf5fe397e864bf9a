// The overlay's layout in the real window at common screen sizes: with the chat, terminal
// and file panels open, every control can be reached, and a picture of each size is kept,
// of the page and of the screen with a window full of text behind the overlay.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.hpp"
#include "shell/desktop_session.hpp"
#include "shell/page_harness.hpp"

namespace meshlo::test {
namespace {

struct ScreenSize {
    int width;
    int height;
};

std::string to_text(const ScreenSize& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }
void PrintTo(const ScreenSize& size, std::ostream* out) { *out << to_text(size); }

class LayoutWindow : public ::testing::TestWithParam<ScreenSize> {
protected:
    static void SetUpTestSuite() { set_private_screen_size(1920, 1080); }

    BusyDesktop desktop;
    PageHarness harness = PageHarness::shipped_front_end();
    PageHarness* page = &harness;

    void SetUp() override {
        ASSERT_TRUE(page->wait_loaded());
        ASSERT_TRUE(page->finish_setup(R"JS({
                workspaceRoot: null,
                panelsChat: { visible: true, side: "left", width: 420 },
                panelsTerminal: { visible: true, side: "bottom", height: 300 },
                panelsFiles: { visible: true, side: "right", width: 300 },
            })JS"));
    }

    // The window as large as a screen of that size; no window manager runs, so the size holds.
    void size_window(ScreenSize size) {
        GtkWindow* window = page->window().gtk_window();
        gtk_window_unfullscreen(window);
        gtk_window_set_resizable(window, TRUE);
        gtk_window_move(window, 0, 0);
        gtk_window_resize(window, size.width, size.height);
        page->window().show();
    }

    json::Value when(const std::string& condition, std::chrono::milliseconds timeout = 30s) {
        json::Value value;
        spin_until([&] { return (value = page->run("return " + condition + ";")) != false && !value.is_null(); },
                   timeout);
        return value;
    }
};

TEST_P(LayoutWindow, EveryControlCanBeReachedWithAllPanelsOpen) {
    const ScreenSize size = GetParam();
    size_window(size);
    const std::string shown = "window.innerWidth === " + std::to_string(size.width) +
                              " && window.innerHeight === " + std::to_string(size.height);
    ASSERT_EQ(when(shown), true);
    // Mission control's first poll and the project list have answered, and the panels are built.
    ASSERT_EQ(when("document.querySelector('.mission-control')?.innerText.includes('has not loaded yet') === false"
                   " && !document.querySelector('.project-sync-panel').innerText.includes('Refreshing...')"
                   " && document.querySelector('.terminal-panel .xterm-rows')?.innerText.includes('workspace')"
                   " && document.querySelector('.files-panel .file-error') !== null"),
              true);
    spin_until([] { return false; }, 500ms);

    const std::string name = "layout-window-" + to_text(size) + ".png";
    EXPECT_TRUE(page->save_snapshot(build_dir() / name));
    EXPECT_TRUE(desktop.screenshot_when_settled(build_dir() / ("layout-desktop-" + to_text(size) + ".png")));

    auto found = page->run(
        "return (" +
        platform::read_file(std::filesystem::path(MESHLO_SOURCE_DIR) / "ui/e2e/unreachableControls.js").value() +
        ")();");
    EXPECT_EQ(found["faults"], json::Value::parse("[]"));
    const auto checked = found["checked"].get<std::vector<std::string>>();
    for (const char* control : {"mission-control: Open terminal", "project-sync-panel: Refresh", "chat-panel: Send",
                                "terminal-panel: −", "files-panel: −", "status-bar: Start Drel"}) {
        EXPECT_NE(std::find(checked.begin(), checked.end(), control), checked.end()) << control << " was not checked";
    }
}

INSTANTIATE_TEST_SUITE_P(CommonScreens, LayoutWindow,
                         ::testing::Values(ScreenSize{1280, 720}, ScreenSize{1366, 768}, ScreenSize{1920, 1080}),
                         [](const auto& info) { return to_text(info.param); });

}  // namespace
}  // namespace meshlo::test
