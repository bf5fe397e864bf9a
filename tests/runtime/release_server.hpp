#pragma once
// The agent project's release feed and asset host, as an HTTPS server on 127.0.0.1 with the
// test certificate. While it lives, endpoints() point the release feed at it and trust its CA.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class SSLServer;
}

namespace meshlo::test {

struct FeedAsset {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
};

// A latest-release record with the feed's usual extra keys.
std::string release_json(const std::string& tag, const std::vector<FeedAsset>& assets,
                         const std::string& html_url = "https://example.invalid/releases/tag/v1");

class ReleaseServer {
public:
    ReleaseServer();
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    static constexpr const char* feed_path = "/repos/agent/hermes/releases/latest";
    std::string url(const std::string& path) const;  // https://127.0.0.1:<port><path>
    int port() const { return port_; }

    void serve(const std::string& path, int status, std::string body, std::string content_type = "application/json");
    void redirect(const std::string& path, const std::string& location);
    void serve_feed(int status, std::string body) { serve(feed_path, status, std::move(body)); }

    int hits(const std::string& path) const;
    std::string user_agent(const std::string& path) const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace meshlo::test
