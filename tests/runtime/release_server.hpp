#pragma once
// The agent project's release feed and asset host, as an HTTPS fake server on 127.0.0.1 with the
// test certificate. While it lives, endpoints() point the release feed at it and trust its CA.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fake_server.hpp"

namespace meshlo::test {

struct FeedAsset {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
};

// A latest-release record with the feed's usual extra keys.
std::string release_json(const std::string& tag, const std::vector<FeedAsset>& assets,
                         const std::string& html_url = "https://example.invalid/releases/tag/v1");

class ReleaseServer : public FakeServer {
public:
    ReleaseServer();

    static constexpr const char* feed_path = "/repos/agent/hermes/releases/latest";
    void serve_feed(int status, std::string body) { on("GET", feed_path, FakeReply(status, std::move(body))); }
};

}  // namespace meshlo::test
