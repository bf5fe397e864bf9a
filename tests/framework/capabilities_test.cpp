/*
 * Exercises the rules that decide what the page may ask for: which plugin commands a window may
 * call, which links may be opened and which programs may be started. A plugin call is split into
 * plugin and command, then judged by grant, window label and page origin. Link and spawn requests
 * have scopes of their own, checked separately. Refusals are compared word for word, so rewording
 * a message means changing the tables here as well.
 */
#include "framework/core/capabilities.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace meshlo::framework::core {
namespace {

using enum PageOrigin;

// One call and the verdict expected for it; the first four fields are the arguments of
// check_permission in order.
struct CallCase {
    std::string window;
    std::string plugin;
    std::string command;
    PageOrigin origin;
    std::string refusal;  // empty: allowed
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CallCase; otherwise failures print the raw bytes of the struct.
void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.window << " plugin:" << c.plugin << "|" << c.command
        << (c.origin == PageOrigin::embedded ? "" : " (remote)");
}

class PermissionTest : public testing::TestWithParam<CallCase> {};

TEST_P(PermissionTest, AnswersAsTheCapabilitySays) {
    const auto& c = GetParam();
    auto verdict = check_permission(c.window, c.plugin, c.command, c.origin);
    // The yes or no and the text are checked apart, so a refusal without a reason fails, and so
    // does an allowed call that carries one.
    EXPECT_EQ(static_cast<bool>(verdict), c.refusal.empty()) << c.plugin << "|" << c.command;
    EXPECT_EQ(verdict.refusal, c.refusal);
}

// Test names may hold letters, digits and underscores only.
std::string test_name(std::string text, size_t index) {
    // isalnum is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    // The index keeps names unique, which googletest requires: the first two spawn cases become
    // "hermes_sidecar_0" and "hermes_1", and the many wsl cases would otherwise collide.
    return text + "_" + std::to_string(index);
}

// The text names neither window nor page. An unknown plugin, an unknown command and an empty
// command all get this same answer.
std::string not_granted(const std::string& key) {
    return "Command plugin:" + key + " is not allowed: no capability grants it.";
}

// A missing grant is reported before a wrong window or page: set_title from a remote page in
// "settings" gets the grant message. Labels are compared in full and by case, so "overlay2" and
// "Overlay" are both refused what "overlay" may do.
INSTANTIATE_TEST_SUITE_P(
    Overlay, PermissionTest,
    testing::Values(
        // The window controls the page may use.
        CallCase{"overlay", "window", "set_size", embedded, ""}, CallCase{"overlay", "window", "show", embedded, ""},
        CallCase{"overlay", "window", "hide", embedded, ""}, CallCase{"overlay", "window", "set_focus", embedded, ""},
        CallCase{"overlay", "window", "close", embedded, ""},
        CallCase{"overlay", "window", "start_dragging", embedded, ""},
        CallCase{"overlay", "window", "set_fullscreen", embedded, ""},
        CallCase{"overlay", "window", "set_always_on_top", embedded, ""},
        CallCase{"overlay", "window", "is_visible", embedded, ""}, CallCase{"overlay", "event", "listen", embedded, ""},
        CallCase{"overlay", "event", "emit_to", embedded, ""}, CallCase{"overlay", "app", "version", embedded, ""},
        CallCase{"overlay", "app", "framework_version", embedded, ""},
        CallCase{"overlay", "opener", "open_url", embedded, ""}, CallCase{"overlay", "shell", "execute", embedded, ""},
        CallCase{"overlay", "shell", "stdin_write", embedded, ""},
        CallCase{"overlay", "updater", "download_and_install", embedded, ""},
        CallCase{"overlay", "menu", "set_as_windows_menu_for_nsapp", embedded, ""},
        // Granted, but not for another window or a remote page.
        CallCase{"settings", "window", "show", embedded,
                 "Command plugin:window|show is not allowed in window \"settings\"."},
        CallCase{"overlay2", "event", "listen", embedded,
                 "Command plugin:event|listen is not allowed in window \"overlay2\"."},
        CallCase{"Overlay", "event", "listen", embedded,
                 "Command plugin:event|listen is not allowed in window \"Overlay\"."},
        CallCase{"overlay", "event", "listen", remote,
                 "Command plugin:event|listen is not allowed from a remote page."},
        // Never granted: refused whatever the window or page.
        CallCase{"overlay", "window", "set_title", embedded, not_granted("window|set_title")},
        CallCase{"settings", "window", "set_title", remote, not_granted("window|set_title")},
        CallCase{"overlay", "no_such_area", "anything", embedded, not_granted("no_such_area|anything")},
        CallCase{"overlay", "shell", "", embedded, not_granted("shell|")}),
    [](const auto& info) {
        // The first case becomes "overlay_window_set_size_0". A case inserted in the middle shifts
        // the numbers after it, which matters to a test filter that names them.
        const auto& c = info.param;
        return test_name(
            c.window + "_" + c.plugin + "_" + c.command + (c.origin == PageOrigin::embedded ? "" : "_remote"),
            info.index);
    });

// Every command the capability must not grant, by area or plugin.
TEST(PermissionTest, RefusesEveryCommandOutsideTheGrants) {
    // A written-out list, so granting one of these commands fails here until its entry is taken
    // out. A command that is in neither this list nor the table above is not covered.
    const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
        {"app",
         {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
          "set_app_theme", "set_dock_visibility"}},
        {"webview",
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
          "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
          "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
        {"window",
         {"center",
          "create",
          "destroy",
          "maximize",
          "minimize",
          "request_user_attention",
          "set_always_on_bottom",
          "set_background_color",
          "set_badge_count",
          "set_badge_label",
          "set_closable",
          "set_content_protected",
          "set_cursor_grab",
          "set_cursor_icon",
          "set_cursor_position",
          "set_cursor_visible",
          "set_decorations",
          "set_effects",
          "set_enabled",
          "set_focusable",
          "set_icon",
          "set_ignore_cursor_events",
          "set_max_size",
          "set_maximizable",
          "set_min_size",
          "set_minimizable",
          "set_overlay_icon",
          "set_position",
          "set_progress_bar",
          "set_resizable",
          "set_shadow",
          "set_simple_fullscreen",
          "set_size_constraints",
          "set_skip_taskbar",
          "set_theme",
          "set_title",
          "set_title_bar_style",
          "set_visible_on_all_workspaces",
          "start_resize_dragging",
          "toggle_maximize",
          "unmaximize",
          "unminimize"}},
        {"opener", {"open_path"}},
        {"shell", {"open", "spawn"}},
        {"global-shortcut", {"is_registered", "register", "register_all", "unregister", "unregister_all"}},
    };
    // The overlay window and an embedded page meet the other two conditions, so a refusal here can
    // only come from the missing grant.
    for (const auto& [plugin, commands] : refused)
        for (const auto& command : commands)
            EXPECT_FALSE(check_permission("overlay", plugin, command, PageOrigin::embedded))
                << plugin << "|" << command;
}

TEST(PermissionTest, NotOfferedNamesTheCommand) {
    // Being granted and being available are separate: shell|execute is allowed in the table above,
    // yet it can still be answered with this text.
    EXPECT_EQ(not_offered("shell", "execute"),
              "Command plugin:shell|execute is allowed but not available in this program.");
}

TEST(SplitPluginKeyTest, SplitsOnlyPluginKeys) {
    // The key is the prefix "plugin:", the plugin, a bar and the command.
    auto key = split_plugin_key("plugin:window|set_size");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->plugin, "window");
    EXPECT_EQ(key->command, "set_size");
    // Both parts must be non-empty and the prefix is matched by case. A plain name such as
    // "get_settings" gives no key, which is how it is told apart from a plugin command.
    for (const char* name : {"get_settings", "plugin:window", "plugin:|set_size", "plugin:window|", "Plugin:window|x"})
        EXPECT_FALSE(split_plugin_key(name)) << name;
}

TEST(OpenerScopeTest, OpensWebMailAndPhoneLinksOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com/docs?q=1", true},
        {"http://localhost:8080/", true},
        {"mailto:someone@example.com", true},
        {"tel:+4930123456", true},
        {"https://", true},
        {"file:///etc/passwd", false},
        {"ftp://example.com/file", false},
        {"/home/user/notes.txt", false},
        {"javascript:alert(1)", false},
        {"https:/example.com", false},
        {"xhttps://example.com", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_allows(url), allowed) << url;
}

// A spawn request and its outcome. The name is the scope entry's name, not the program's: "wsl"
// resolves to "wsl.exe".
struct SpawnCase {
    std::string name;
    bool sidecar;
    std::vector<std::string> args;
    std::string program;  // empty: refused with `refusal`
    std::string refusal;
};

// Prints how many arguments there are but not their text, so cases of one name are told apart by
// the index in the test name.
void PrintTo(const SpawnCase& c, std::ostream* os) {
    *os << c.name << (c.sidecar ? " (sidecar)" : "") << " with " << c.args.size() << " arguments";
}

class SpawnScopeTest : public testing::TestWithParam<SpawnCase> {};

TEST_P(SpawnScopeTest, MatchesEntriesByNameSidecarAndArguments) {
    const auto& c = GetParam();
    auto match = spawn_allows(c.name, c.sidecar, c.args);
    if (c.program.empty()) {
        // The streamed text is evaluated only when the assertion fails, so match->program is read
        // only if there is a match, and match.error() below only if there is none.
        ASSERT_FALSE(match) << match->program;
        EXPECT_EQ(match.error(), c.refusal);
    } else {
        ASSERT_TRUE(match) << match.error();
        EXPECT_EQ(match->program, c.program);
        // The sidecar flag comes back as it was asked for; hermes is accepted both ways, wsl only
        // without it.
        EXPECT_EQ(match->sidecar, c.sidecar);
    }
}

// Builds the six arguments the wsl entry expects. Only the second, the distribution, may vary; a
// different sixth is there to be refused.
std::vector<std::string> wsl_args(std::string distribution, std::string command = "exec hermes acp") {
    return {"-d", std::move(distribution), "--exec", "sh", "-lc", std::move(command)};
}

// Arguments are counted from 1 in messages, so 2 is the value after "-d". The pattern must cover
// the whole value: 128 letters pass, 129 or none fail, and "Ubuntu\nid" fails on the newline.
// "../etc" fails on its slash, as dots are allowed.
const std::string bad_distribution = "The argument 2 for `wsl` does not match the validator `[A-Za-z0-9._ -]{1,128}`.";

// Fixed arguments must be equal, so a longer command that merely begins with "exec hermes acp" is
// refused. When arguments run out, the first missing one is named: three given for wsl reports
// argument 4, and "-d" alone reports argument 2 with its pattern. An extra argument has its own
// message, which gives the number allowed.
INSTANTIATE_TEST_SUITE_P(
    Overlay, SpawnScopeTest,
    testing::Values(
        SpawnCase{"hermes", true, {"acp"}, "hermes", ""}, SpawnCase{"hermes", false, {"acp"}, "hermes", ""},
        SpawnCase{"hermes", true, {}, "", "Missing argument 1 for `hermes`: the process-spawn scope expects \"acp\"."},
        SpawnCase{"hermes", true, {"--version"}, "", "The argument 1 for `hermes` must be \"acp\"."},
        SpawnCase{"hermes",
                  false,
                  {"acp", "--yolo"},
                  "",
                  "Too many arguments for `hermes`: the process-spawn scope allows 1."},
        SpawnCase{"bash", false, {"-c", "id"}, "", "Program `bash` is not in the process-spawn scope."},
        SpawnCase{"wsl", true, wsl_args("Ubuntu"), "",
                  "Program `wsl` is not allowed as a sidecar by the process-spawn scope."},
        SpawnCase{"wsl", false, wsl_args("Ubuntu-22.04"), "wsl.exe", ""},
        SpawnCase{"wsl", false, wsl_args("My Distro_1.0"), "wsl.exe", ""},
        SpawnCase{"wsl", false, wsl_args(std::string(128, 'a')), "wsl.exe", ""},
        SpawnCase{"wsl", false, wsl_args(std::string(129, 'a')), "", bad_distribution},
        SpawnCase{"wsl", false, wsl_args(""), "", bad_distribution},
        SpawnCase{"wsl", false, wsl_args("Ubuntu;id"), "", bad_distribution},
        SpawnCase{"wsl", false, wsl_args("Ubuntu'"), "", bad_distribution},
        SpawnCase{"wsl", false, wsl_args("a\"b"), "", bad_distribution},
        SpawnCase{"wsl", false, wsl_args("a&b"), "", bad_distribution},
        SpawnCase{"wsl", false, wsl_args("../etc"), "", bad_distribution},
        SpawnCase{"wsl", false, wsl_args("Ubuntu\nid"), "", bad_distribution},
        SpawnCase{"wsl", false, wsl_args("Ubuntu", "exec hermes acp; rm -rf ~"), "",
                  "The argument 6 for `wsl` must be \"exec hermes acp\"."},
        SpawnCase{"wsl",
                  false,
                  {"-d", "Ubuntu", "--exec"},
                  "",
                  "Missing argument 4 for `wsl`: the process-spawn scope expects \"sh\"."},
        SpawnCase{"wsl",
                  false,
                  {"-d"},
                  "",
                  "Missing argument 2 for `wsl`: the process-spawn scope expects a value matching "
                  "`[A-Za-z0-9._ -]{1,128}`."}),
    [](const auto& info) { return test_name(info.param.name + (info.param.sidecar ? "_sidecar" : ""), info.index); });

}  // namespace
}  // namespace meshlo::framework::core
