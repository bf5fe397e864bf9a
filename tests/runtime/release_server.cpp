#include "release_server.hpp"

#include <httplib.h>

#include <map>
#include <mutex>

#include "base/endpoints.hpp"
#include "support/test_tls.hpp"

namespace meshlo::test {

std::string release_json(const std::string& tag, const std::vector<FeedAsset>& assets, const std::string& html_url) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : assets)
        list.push_back({{"url", "https://api.example.invalid/asset"},
                        {"id", 7},
                        {"name", a.name},
                        {"content_type", "application/octet-stream"},
                        {"size", a.size},
                        {"browser_download_url", a.url},
                        {"uploader", {{"login", "bot"}}}});
    nlohmann::json release = {{"url", "https://api.example.invalid/release"},
                              {"tag_name", tag},
                              {"name", "Release " + tag},
                              {"html_url", html_url},
                              {"draft", false},
                              {"assets", list},
                              {"body", "notes"}};
    return release.dump();
}

struct ReleaseServer::State {
    struct Route {
        int status = 200;
        std::string body, content_type, location;
        int hits = 0;
        std::string user_agent;
    };
    std::mutex mutex;
    std::map<std::string, Route> routes;
};

ReleaseServer::ReleaseServer() : state_(std::make_shared<State>()) {
    const auto& tls = test_tls();
    server_ = std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
    auto state = state_;
    server_->Get(".*", [state](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state->mutex);
        auto it = state->routes.find(req.path);
        if (it == state->routes.end()) {
            res.status = 404;
            return;
        }
        auto& route = it->second;
        ++route.hits;
        route.user_agent = req.get_header_value("User-Agent");
        res.status = route.status;
        if (!route.location.empty()) res.set_header("Location", route.location);
        res.set_content(route.body, route.content_type.c_str());
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

    Endpoints e = endpoints();
    e.release_feed = url(feed_path);
    e.ca_file = tls.ca_file;
    e.allow_http = false;
    set_endpoints(e);
}

ReleaseServer::~ReleaseServer() {
    server_->stop();
    thread_.join();
}

std::string ReleaseServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void ReleaseServer::serve(const std::string& path, int status, std::string body, std::string content_type) {
    std::lock_guard lock(state_->mutex);
    state_->routes[path] = State::Route{status, std::move(body), std::move(content_type), "", 0, ""};
}

void ReleaseServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard lock(state_->mutex);
    state_->routes[path] = State::Route{302, "", "text/plain", location, 0, ""};
}

int ReleaseServer::hits(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->routes.find(path);
    return it == state_->routes.end() ? 0 : it->second.hits;
}

std::string ReleaseServer::user_agent(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->routes.find(path);
    return it == state_->routes.end() ? "" : it->second.user_agent;
}

}  // namespace meshlo::test
