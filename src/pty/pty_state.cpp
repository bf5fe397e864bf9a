/*
 * Keeps the open sessions in a map under one lock and counts, under another, those not yet
 * released. Taking an entry out of the map only gives up the map's share. The count falls when the
 * last holder, such as the reader thread, lets go, and its fall to zero wakes the waiters.
 */
#include "pty/pty_state.hpp"

namespace meshlo::pty {

SessionCount::Hold::Hold(std::shared_ptr<SessionCount> count) : count_(std::move(count)) {
    std::lock_guard lock(count_->mutex_);
    ++count_->live_;
}

SessionCount::Hold::~Hold() {
    if (!count_) return;  // moved from
    std::lock_guard lock(count_->mutex_);
    if (--count_->live_ == 0) count_->changed_.notify_all();
}

bool SessionCount::wait_zero(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a count already at zero answers true at once.
    return changed_.wait_for(lock, limit, [this] { return live_ == 0; });
}

void PtyState::insert(const std::string& id, std::shared_ptr<PtySession> session) {
    std::shared_ptr<PtySession> replaced;  // released after the map lock
    std::lock_guard lock(mutex_);
    auto& slot = sessions_[id];
    replaced = std::exchange(slot, std::move(session));
}

std::shared_ptr<PtySession> PtyState::lookup(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<PtySession> PtyState::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto node = sessions_.extract(id);
    return node ? std::move(node.mapped()) : nullptr;
}

std::vector<std::shared_ptr<PtySession>> PtyState::remove_all() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<PtySession>> all;
    all.reserve(sessions_.size());
    // Moving the pointers out leaves only nulls for clear() to drop, so no session is destroyed
    // under the map lock.
    for (auto& [id, session] : sessions_) all.push_back(std::move(session));
    sessions_.clear();
    return all;
}

Result<std::shared_ptr<PtySession>> find_pty_session(const PtyState& state, const std::string& id) {
    if (auto session = state.lookup(id)) return session;
    return fail("unknown pty session: " + id);
}

}  // namespace meshlo::pty
