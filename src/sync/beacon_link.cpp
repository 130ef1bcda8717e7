/*
 * Pairs waiting handlers with the reader through tickets, all under one mutex. Exchange queues a
 * ticket and sleeps until its slot is filled or the deadline passes, then removes both.
 * TakeRequest pops the oldest ticket, and Deliver fills its slot. A ticket in untaken_ therefore
 * has a slot in waiting_ whenever the mutex is free.
 */
#include "sync/beacon_link.hpp"

#include <algorithm>

namespace synchro {

std::optional<std::string> BeaconLink::Exchange(int32_t id) {
    std::unique_lock lock(mutex_);
    if (waiting_.size() >= kMaxWaiting) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + deadline_;
    const int64_t ticket = ++next_;
    // The reference stays valid while the wait releases the lock, because map insertions and
    // erasures leave other elements in place.
    auto& slot = waiting_.emplace(ticket, Slot{id, std::nullopt}).first->second;
    untaken_.push_back(ticket);
    requests_.notify_one();
    frames_.wait_until(lock, until, [&] { return slot.frame.has_value(); });
    std::optional<std::string> frame = std::move(slot.frame);
    // Giving up is only marked here: a reader that delivers later finds no slot.
    waiting_.erase(ticket);
    // A ticket nobody took must leave the queue too, or waiting_.at in TakeRequest would throw.
    untaken_.erase(std::remove(untaken_.begin(), untaken_.end(), ticket), untaken_.end());
    return frame;
}

std::optional<BeaconLink::Ticket> BeaconLink::TakeRequest(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!requests_.wait_for(lock, wait, [&] { return !untaken_.empty(); })) return std::nullopt;
    const int64_t ticket = untaken_.front();
    untaken_.pop_front();
    return Ticket{ticket, waiting_.at(ticket).id};
}

bool BeaconLink::Deliver(int64_t ticket, std::string frame) {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(ticket);
    if (it == waiting_.end()) return false;
    it->second.frame = std::move(frame);
    // Handlers share frames_, so all wake and each checks its own slot.
    frames_.notify_all();
    return true;
}

bool BeaconLink::GaveUp(int64_t ticket) {
    std::lock_guard lock(mutex_);
    return !waiting_.contains(ticket);
}

void BeaconLink::SetDeadline(std::chrono::milliseconds deadline) {
    std::lock_guard lock(mutex_);
    deadline_ = deadline;
}

BeaconLink& Positioning() {
    static BeaconLink link;
    return link;
}

}  // namespace synchro
