/*
 * Serves the tests a canned release record and redirects the release feed to a local HTTPS server
 * for as long as a test needs it.
 */
#include "release_server.hpp"

#include <nlohmann/json.hpp>

#include "base/endpoints.hpp"
#include "support/test_tls.hpp"

namespace meshlo::test {

std::string release_json(const std::string& tag, const std::vector<FeedAsset>& assets, const std::string& html_url) {
    // Starting from an explicit array makes a release without assets carry [] and not null.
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

ReleaseServer::ReleaseServer() : FakeServer(Scheme::https) {
    // Changing a copy of the current endpoints keeps the fields not set here. The base class is
    // already constructed at this point, so url() can be used.
    Endpoints e = endpoints();
    e.release_feed = url(feed_path);
    e.ca_file = test_tls().ca_file;
    e.allow_http = false;
    set_endpoints(e);
}

}  // namespace meshlo::test
