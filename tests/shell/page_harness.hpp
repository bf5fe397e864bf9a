#pragma once
// The real overlay window, bridge and asset scheme in this process, showing a small test
// page, with helpers to run page script and wait on the main loop.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "framework/gtk/desktop_app.hpp"
#include "framework/gtk/overlay_window.hpp"
#include "framework/gtk/page_source.hpp"

namespace meshlo::test {

class PageHarness {
public:
    // `files`: path -> (content type, content). The policy is the program's own.
    explicit PageHarness(std::map<std::string, std::pair<std::string, std::string>> files);
    ~PageHarness();
    // The page the program ships (links still go to opened()).
    static PageHarness shipped_front_end();

    framework::gtk::DesktopApp& app() { return app_; }
    framework::gtk::OverlayWindow& window() { return *app_.overlay(); }
    // URLs the page handed to the opener.
    const std::vector<std::string>& opened() const { return opened_; }

    // Waits until the entry page has loaded.
    bool wait_loaded();
    // Runs `body` as an async function in the page's top frame and answers its result as
    // JSON (JSON.stringify of what it returns).
    json::Value run(const std::string& body);
    std::string uri() const;
    // Loads the page again and waits until it has loaded.
    bool reload();

    // Real input through the X server (the window must be shown): a left click at a
    // point of the page, a key combination in xdotool's notation, or text typed.
    void click(int x, int y);
    void press(const std::string& keys);
    // Types `text` as keys through the X server, to the focused element.
    void type(const std::string& text);
    // Writes what the web view shows as a PNG file.
    bool save_snapshot(const std::filesystem::path& file);

    // Stores the settings of a finished setup, with `changes` (a script object literal)
    // merged in, then loads the page again; whether both worked.
    bool finish_setup(const std::string& changes);
    // A finished setup with a local model and `agent` as the runtime, `workspace` approved.
    bool finish_setup(const std::filesystem::path& workspace, const std::filesystem::path& agent);

private:
    explicit PageHarness(framework::gtk::PageSource source);
    void open_window();

    std::map<std::string, std::pair<std::string, std::string>> files_;
    std::vector<std::string> opened_;
    framework::gtk::PageSource source_;
    framework::gtk::DesktopApp app_;
    bool loaded_ = false;
};

// Stand-ins for the default tool servers' commands in `bin`, so that with `bin` first on PATH
// their readiness holds.
void write_tool_stand_ins(const std::filesystem::path& bin);

}  // namespace meshlo::test
