#include "update_server.hpp"

#include <chrono>
#include <httplib.h>

#include "support/test_tls.hpp"

namespace meshlo::test {

UpdateServer::UpdateServer()
    : server_(std::make_unique<httplib::SSLServer>(test_tls().cert_file.c_str(), test_tls().key_file.c_str())) {
    // A loaded test machine can leave the client busy for longer than the library's 5 s default;
    // the endless download must end at the client's cap, not at a server-side write time-out.
    server_->set_write_timeout(120);
    server_->Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        manifest_accept_ = req.get_header_value("Accept");
        res.status = manifest_status_;
        if (manifest_status_ != 204) res.set_content(manifest_body_, "application/json");
    });
    server_->Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++downloads_;
        std::unique_lock lock(mutex_);
        download_accept_ = req.get_header_value("Accept");
        auto it = files_.find(req.matches[1]);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        File file = it->second;
        lock.unlock();
        res.status = file.status;
        switch (file.kind) {
            case Download::whole:
                res.set_content(file.bytes, "application/octet-stream");
                break;
            case Download::stalled:  // headers, then silence
                res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return !stopping_;
                });
                break;
            case Download::endless:
                res.set_chunked_content_provider("application/octet-stream",
                                                 [this](std::size_t, httplib::DataSink& sink) {
                                                     static const std::string chunk(1 << 20, 'x');
                                                     return !stopping_ && sink.write(chunk.data(), chunk.size());
                                                 });
                break;
        }
    });
    int port = server_->bind_to_any_port("127.0.0.1");
    base_ = "https://127.0.0.1:" + std::to_string(port);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

UpdateServer::~UpdateServer() {
    stopping_ = true;
    server_->stop();
    thread_.join();
}

void UpdateServer::set_manifest(int status, std::string body) {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
    manifest_body_ = std::move(body);
}

void UpdateServer::add_file(const std::string& name, std::string bytes, int status, Download kind) {
    std::lock_guard lock(mutex_);
    files_[name] = File{std::move(bytes), status, kind};
}

std::string UpdateServer::manifest_accept() const {
    std::lock_guard lock(mutex_);
    return manifest_accept_;
}

std::string UpdateServer::download_accept() const {
    std::lock_guard lock(mutex_);
    return download_accept_;
}

}  // namespace meshlo::test
