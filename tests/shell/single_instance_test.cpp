// One program per session: a later start, from the menu or a terminal, toggles the running
// program's overlay and ends with 0, without opening settings, tray or agent of its own.
#include <gtest/gtest.h>

#include "shell/desktop_session.hpp"
#include "shell/shortcut_holder.hpp"

namespace meshlo::test {
namespace {

// Starts the program again and checks that it handed over and did no start-up of its own.
void start_again() {
    DesktopProgram again({}, MESHLO_DESKTOP_BINARY, no_settings);
    EXPECT_EQ(again.process().wait_exit(15s), 0) << again.log();
    EXPECT_FALSE(std::filesystem::exists(again.home() / ".config" / "Harlix Meshlo V2"))
        << "the second start opened a settings store";
    EXPECT_EQ(again.log().find("page loaded"), std::string::npos) << again.log();
}

TEST(SingleInstance, ASecondStartTogglesTheRunningOverlayAndExitsZero) {
    WindowManager wm;
    DesktopProgram first;
    ASSERT_TRUE(first.wait_for_log("page loaded")) << first.log();
    ASSERT_FALSE(overlay_shown());

    start_again();
    EXPECT_TRUE(eventually(overlay_shown)) << first.log();
    start_again();
    EXPECT_TRUE(eventually([] { return !overlay_shown(); })) << first.log();
    EXPECT_TRUE(first.process().running());
}

TEST(SingleInstance, WithTheShortcutHeldAndNoTrayTheOverlayShowsAtStartAndASecondStartToggles) {
    WindowManager wm;
    ShortcutHolder holder;
    DesktopProgram first;
    ASSERT_TRUE(first.wait_for_log("global hotkey unavailable; continuing without default shortcut: ")) << first.log();
    ASSERT_TRUE(first.wait_for_log("start Harlix Meshlo again to show the overlay")) << first.log();
    auto log = first.log();
    EXPECT_LT(log.find("global hotkey unavailable"), log.find("start Harlix Meshlo again")) << log;
    ASSERT_TRUE(first.wait_for_log("page loaded")) << first.log();
    EXPECT_TRUE(eventually(overlay_shown)) << "nothing else could bring the overlay up";

    start_again();
    EXPECT_TRUE(eventually([] { return !overlay_shown(); })) << first.log();
    start_again();
    EXPECT_TRUE(eventually(overlay_shown)) << first.log();
    EXPECT_TRUE(first.process().running());
}

}  // namespace
}  // namespace meshlo::test
