/*
 * Runs an httplib server on its own thread and answers from a table that a test can change while
 * the server is up. One handler serves GET and POST: under the mutex it records the request and
 * copies the matching reply, then it waits and fills in the response with the lock released.
 * Delays and stalled bodies sleep on one condition variable, and the destructor wakes them before
 * it joins the thread.
 */
#include "support/fake_server.hpp"

#include <algorithm>
#include <httplib.h>
#include <stdexcept>

#include "base/text.hpp"
#include "support/test_tls.hpp"

namespace meshlo::test {

namespace {

// SSLServer derives from Server, so the scheme matters again only in base_url().
std::unique_ptr<httplib::Server> make_server(FakeServer::Scheme scheme) {
    if (scheme == FakeServer::Scheme::http) return std::make_unique<httplib::Server>();
    const auto& tls = test_tls();
    return std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
}

// Keeps one value per lower-cased name: of a header sent twice, the one visited last stays.
RecordedRequest record(const httplib::Request& req) {
    RecordedRequest recorded{req.method, req.path, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;  // the server library's own entries, not sent by the client
        recorded.headers[text::ascii_lower(name)] = value;
    }
    return recorded;
}

}  // namespace

FakeServer::FakeServer(Scheme scheme) : server_(make_server(scheme)), scheme_(scheme) {
    // A loaded test machine can leave a client busy for longer than the library's 5 s default;
    // an endless body must end at the client's cap, not at a server-side write time-out.
    server_->set_write_timeout(120);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        // Stands when no route matches; such a request is recorded all the same, so hits() counts
        // it too.
        FakeReply reply(404, "", "text/plain");
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(record(req));
            // Looks up the path without its query, so "/a?x=1" gets the reply set for "/a".
            if (auto it = replies_.find({req.method, req.path}); it != replies_.end()) reply = it->second;
        }
        // Must stay outside the block above: wait() locks mutex_ itself, and a std::mutex cannot
        // be locked twice by one thread.
        wait(reply.delay);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.stream == FakeReply::Stream::stalled) {
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink&) {
                std::unique_lock lock(mutex_);
                stopping_cv_.wait(lock, [this] { return stopping_; });
                return false;
            });
            return;
        }
        if (reply.stream == FakeReply::Stream::endless) {
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                static const std::string block(1 << 20, 'x');
                // A failed write, as when the client has gone, ends the body as well.
                return !stopping() && sink.write(block.data(), block.size());
            });
            return;
        }
        if (reply.body_delay.count() == 0 && !reply.cut) {
            if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
            return;
        }
        // httplib calls the provider after this handler has returned and `reply` is gone, so the
        // provider shares ownership of the body.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        // A cut beyond the end is clamped: cut_after(10) on a 4-byte body sends all 4.
        std::size_t cut = std::min(reply.cut.value_or(body->size()), body->size());
        res.set_content_provider(body->size(), reply.content_type.c_str(),
                                 [this, body, cut, delay = reply.body_delay](std::size_t offset, std::size_t length,
                                                                             httplib::DataSink& sink) {
                                     if (offset == 0) wait(delay);
                                     if (offset >= cut) return false;  // the connection closes short of the body
                                     // With a 10-byte body cut after 4, the first call sends
                                     // min(10, 4 - 0) = 4 bytes; the next comes with offset 4 and
                                     // returns false, leaving the client 6 bytes short of the
                                     // announced length.
                                     sink.write(body->data() + offset, std::min(length, cut - offset));
                                     return true;
                                 });
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    // Binding here, before the thread starts, makes the port known by the time the constructor
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the server runs.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
    {
        // Set under the lock, so that a waiter which has just found the flag false cannot miss the
        // notification. It has to come before join(), since the listening thread ends only after
        // its running handlers do.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    server_->stop();
    thread_.join();
}

std::string FakeServer::base_url() const {
    return (scheme_ == Scheme::https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeServer::on(const std::string& method, const std::string& path, FakeReply reply) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier reply for the same route; a request already being answered keeps its own
    // copy.
    replies_.insert_or_assign({method, path}, std::move(reply));
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::ranges::count(requests_, path, &RecordedRequest::path));
}

RecordedRequest FakeServer::last_request(const std::string& path) const {
    std::lock_guard lock(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->path == path) return *it;
    return {};
}

void FakeServer::wait(std::chrono::milliseconds how_long) {
    if (how_long.count() <= 0) return;
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wake-ups and returns at once when the server is already
    // stopping.
    stopping_cv_.wait_for(lock, how_long, [this] { return stopping_; });
}

bool FakeServer::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::string closed_base_url() {
    FakeServer gone;
    // The address is built before `gone` is destroyed, and its destructor closes the port before
    // the caller gets the string.
    return gone.base_url();
}

}  // namespace meshlo::test
