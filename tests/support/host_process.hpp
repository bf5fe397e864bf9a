#pragma once
// Runs build/meshlo-host as a real child process and talks to it in JSON lines.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace meshlo::test {

class HostProcess {
public:
    // `env` entries are added to (or replace) the test's own environment.
    explicit HostProcess(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {},
                         std::string binary = MESHLO_HOST_BINARY);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Sends one request and waits for its answer line ({"id":..,"ok":..} or {"id":..,"err":..}).
    // Event lines read meanwhile are kept in events().
    nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object(),
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Sends a request without waiting; returns its id.
    int send(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    void send_raw(const std::string& line);

    // Reads new lines until `done` accepts one (answers and events alike) or the time runs out;
    // lines read earlier are in lines().
    std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& done,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the answer to request `id`.
    std::optional<nlohmann::json> answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the next event named `name` that has not been consumed yet.
    std::optional<nlohmann::json> event(const std::string& name,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Every line read so far, in order.
    const std::vector<nlohmann::json>& lines() const { return lines_; }
    std::vector<nlohmann::json> events(const std::string& name = "") const;

    // Closes stdin and waits for the exit code (or -1 on time-out, after killing it).
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Standard error collected so far (after finish(): all of it).
    std::string stderr_text();
    int pid() const { return pid_; }

private:
    bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline);
    void drain_stderr();

    int pid_ = -1;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
    int next_id_ = 1;
    std::string out_buffer_, err_text_;
    std::vector<nlohmann::json> lines_;
    std::vector<bool> event_taken_;
    int exit_code_ = -2;
};

// An answer's value, or a text that no test expects when it has none (it shows the answer).
inline nlohmann::json ok_of(const nlohmann::json& answer) {
    return answer.value("ok", nlohmann::json("no ok in " + answer.dump()));
}

}  // namespace meshlo::test
