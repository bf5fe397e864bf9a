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

    desktop::DesktopApp& app() { return app_; }
    desktop::OverlayWindow& window() { return *app_.overlay(); }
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
    // point of the page, a key combination in xdotool's notation.
    void click(int x, int y);
    void press(const std::string& keys);
    // Writes what the web view shows as a PNG file.
    bool save_snapshot(const std::filesystem::path& file);

private:
    explicit PageHarness(desktop::PageSource source);
    void open_window();

    std::map<std::string, std::pair<std::string, std::string>> files_;
    std::vector<std::string> opened_;
    desktop::PageSource source_;
    desktop::DesktopApp app_;
    bool loaded_ = false;
};

}  // namespace meshlo::test
