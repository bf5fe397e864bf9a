#pragma once
// An App without a window or page, for tests and benchmarks: jobs for the main thread run
// at once, nobody exits, events go nowhere unless a subclass records them.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace meshlo::test {

class NullApp : public App {
public:
    explicit NullApp(std::filesystem::path executable_dir = ".", std::filesystem::path resource_dir = ".")
        : executable_dir_(std::move(executable_dir)), resource_dir_(std::move(resource_dir)) {}

    void emit(const std::string&, const std::string&) override {}
    bool has_listener(const std::string&) const override { return true; }
    Window* window(std::string_view) override { return nullptr; }
    void run_on_main(std::function<void()> job) override { job(); }
    void exit(int) override {}
    std::filesystem::path executable_dir() const override { return executable_dir_; }
    std::filesystem::path resource_dir() const override { return resource_dir_; }

private:
    std::filesystem::path executable_dir_, resource_dir_;
};

// A window labelled "overlay" that is never shown, for calls that must come from the overlay.
class OverlayStandIn final : public Window {
public:
    std::string label() const override { return "overlay"; }
    void show() override {}
    void hide() override {}
    void focus() override {}
    bool is_visible() const override { return false; }
};

}  // namespace meshlo::test
