#pragma once
// The application handle as the system's modules see it. The desktop program implements
// it on GTK and WebKit; the headless test host implements it without a window.
// Nothing here includes a toolkit header.
#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace meshlo {

// A top-level window, found by its label ("overlay").
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool is_visible() const = 0;
};

class App {
public:
    virtual ~App() = default;

    // Managed states, one per type.
    template <class T>
    void manage(std::shared_ptr<T> state) {
        std::lock_guard lock(states_mutex_);
        states_.emplace(std::type_index(typeid(T)), std::move(state));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(states_mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

    // Sends an event to every listener of `event` in the page; callable from any thread.
    // `payload_json` is the payload as compact JSON text.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
    void emit(const std::string& event, const nlohmann::json& payload) { emit(event, payload.dump()); }
    void emit(const std::string& event, const nlohmann::ordered_json& payload) { emit(event, payload.dump()); }

    // Whether the page currently listens to `event`.
    virtual bool has_listener(const std::string& event) const = 0;

    virtual Window* window(std::string_view label) = 0;

    // Runs `job` on the main (event loop) thread; returns at once.
    virtual void run_on_main(std::function<void()> job) = 0;

    // Ends the program with `code` after the stop steps (children ended).
    virtual void exit(int code) = 0;

    // The folder of the running executable, and the folder of bundled resources; each is
    // empty when the running executable cannot be found.
    virtual std::filesystem::path executable_dir() const = 0;
    virtual std::filesystem::path resource_dir() const = 0;

private:
    mutable std::mutex states_mutex_;
    std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace meshlo
