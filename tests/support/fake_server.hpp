#pragma once
// An in-process HTTP or HTTPS server on 127.0.0.1 for tests: answers each route with a chosen
// reply (status, body, delays, a cut-short, stalled or endless body) and records every request.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace meshlo::test {

struct FakeReply {
    FakeReply(int status = 200, std::string body = "", std::string content_type = "application/json")
        : status(status), body(std::move(body)), content_type(std::move(content_type)) {}
    FakeReply& header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    FakeReply& delayed(std::chrono::milliseconds d) {
        delay = d;
        return *this;
    }
    FakeReply& body_delayed(std::chrono::milliseconds d) {
        body_delay = d;
        return *this;
    }
    // Announces the whole body but closes the connection after its first `bytes`.
    FakeReply& cut_after(std::size_t bytes) {
        cut = bytes;
        return *this;
    }
    // A chunked body that never starts: the status and headers, then silence until the server stops.
    FakeReply& stalled() {
        stream = Stream::stalled;
        return *this;
    }
    // A chunked body of 1 MiB blocks that goes on while the client reads, until the server stops.
    FakeReply& endless() {
        stream = Stream::endless;
        return *this;
    }

    enum class Stream { whole, stalled, endless };

    int status = 200;
    std::string body;  // sent with `content_type` unless empty
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};       // before the status line is sent
    std::chrono::milliseconds body_delay{0};  // after the status and headers, before the body
    std::optional<std::size_t> cut;
    Stream stream = Stream::whole;  // stalled and endless send application/octet-stream, not `body`
};

struct RecordedRequest {
    std::string method;
    std::string path;                            // percent-decoded
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    bool has_header(const std::string& lower_name) const { return headers.contains(lower_name); }
    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? "" : it->second;
    }
};

class FakeServer {
public:
    enum class Scheme { http, https };
    // With https, the certificate of test_tls() (valid for 127.0.0.1 and localhost).
    explicit FakeServer(Scheme scheme = Scheme::http);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // "http://127.0.0.1:<port>" (or https), no trailing slash.
    std::string base_url() const;
    std::string url(const std::string& path) const { return base_url() + path; }
    int port() const { return port_; }

    // Answers GET or POST requests for `path`; routes without a reply answer 404 with an empty body.
    void on(const std::string& method, const std::string& path, FakeReply reply);

    std::vector<RecordedRequest> requests() const;
    int hits(const std::string& path) const;
    // The latest request for `path`, or an empty one when none came.
    RecordedRequest last_request(const std::string& path) const;

private:
    void wait(std::chrono::milliseconds how_long);  // cut short when the server stops
    bool stopping() const;

    std::unique_ptr<httplib::Server> server_;
    Scheme scheme_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, FakeReply> replies_;
    std::vector<RecordedRequest> requests_;
};

// The address of a server that has just stopped: nothing listens there.
std::string closed_base_url();

}  // namespace meshlo::test
