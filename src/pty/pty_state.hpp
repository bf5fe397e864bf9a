#pragma once
// The managed terminal state: the open sessions by id.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "platform/pty.hpp"

namespace meshlo::pty {

// Counts the sessions not yet released, so shutdown can wait for their readers and shells.
class SessionCount {
public:
    // Counts one session for as long as it lives.
    class Hold {
    public:
        explicit Hold(std::shared_ptr<SessionCount> count);
        Hold(Hold&&) = default;
        Hold& operator=(Hold&&) = default;
        ~Hold();

    private:
        std::shared_ptr<SessionCount> count_;
    };

    bool wait_zero(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t live_ = 0;
};

// One terminal: a shell on a pseudo terminal. Shared by the map and the session's reader,
// and released (terminal closed, shell ended and reaped) when the last of them lets go.
struct PtySession {
    PtySession(SessionCount::Hold hold, platform::PseudoTerminal terminal, platform::PtyWriter writer,
               std::unique_ptr<platform::ShellKiller> killer)
        : hold(std::move(hold)), killer(std::move(killer)), terminal(std::move(terminal)), writer(std::move(writer)) {}

    // Members go in reverse order: the terminal closes first, then the shell is ended and reaped.
    SessionCount::Hold hold;
    // Outside the session lock, so closing never waits behind a blocked write.
    const std::unique_ptr<platform::ShellKiller> killer;

    std::mutex mutex;  // the session lock, over the terminal and the writer; never taken under the map lock
    platform::PseudoTerminal terminal;
    platform::PtyWriter writer;
};

class PtyState {
public:
    PtyState() : count_(std::make_shared<SessionCount>()) {}

    // An entry under the same id is replaced.
    void insert(const std::string& id, std::shared_ptr<PtySession> session);
    std::shared_ptr<PtySession> lookup(const std::string& id) const;
    std::shared_ptr<PtySession> remove(const std::string& id);
    std::vector<std::shared_ptr<PtySession>> remove_all();

    SessionCount::Hold hold_for_new_session() { return SessionCount::Hold(count_); }
    // Waits until every session is released, at most `limit`; false on time-out.
    bool wait_released(std::chrono::milliseconds limit) { return count_->wait_zero(limit); }

private:
    // The map lock: held for one look-up, insertion or removal only, never while a
    // session lock is taken.
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<PtySession>> sessions_;
    std::shared_ptr<SessionCount> count_;
};

// The session stored under `id`, or "unknown pty session: {}".
Result<std::shared_ptr<PtySession>> find_pty_session(const PtyState& state, const std::string& id);

}  // namespace meshlo::pty
