#pragma once
// An HTTPS update server on 127.0.0.1 with the test CA's certificate: one manifest at
// /latest.json and downloads under /files/.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace meshlo::test {

class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();

    std::string manifest_url() const { return base_ + "/latest.json"; }
    std::string file_url(const std::string& name) const { return base_ + "/files/" + name; }

    void set_manifest(int status, std::string body);

    enum class Download { whole, stalled, endless };
    void add_file(const std::string& name, std::string bytes, int status = 200, Download kind = Download::whole);

    int download_requests() const { return downloads_; }
    std::string manifest_accept() const;
    std::string download_accept() const;

private:
    struct File {
        std::string bytes;
        int status;
        Download kind;
    };

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::string base_;
    mutable std::mutex mutex_;
    int manifest_status_ = 404;
    std::string manifest_body_;
    std::map<std::string, File> files_;
    std::string manifest_accept_, download_accept_;
    std::atomic<int> downloads_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace meshlo::test
