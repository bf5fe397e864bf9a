#pragma once
// The update feed on an HTTPS fake server with the test CA's certificate: one manifest at
// /latest.json and downloads under /files/.
#include <string>

#include "support/fake_server.hpp"

namespace meshlo::test {

class UpdateServer : public FakeServer {
public:
    UpdateServer() : FakeServer(Scheme::https) {}

    static constexpr const char* manifest_path = "/latest.json";
    std::string manifest_url() const { return url(manifest_path); }
    std::string file_url(const std::string& name) const { return url("/files/" + name); }

    // Without a manifest the feed answers 404.
    void set_manifest(int status, std::string body) { on("GET", manifest_path, FakeReply(status, std::move(body))); }
    void add_file(const std::string& name, std::string bytes, int status = 200) {
        add_file(name, FakeReply(status, std::move(bytes), "application/octet-stream"));
    }
    void add_file(const std::string& name, FakeReply reply) { on("GET", "/files/" + name, std::move(reply)); }

    int download_requests() const;
    std::string manifest_accept() const { return last_request(manifest_path).header("accept"); }
    std::string download_accept() const;  // of the latest download
};

}  // namespace meshlo::test
