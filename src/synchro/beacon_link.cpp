/*
 * Pairs blocked request threads with one reader queue under a single mutex. Exchange files a slot
 * in waiting_ and its ticket in untaken_, then sleeps; TakeRequest pops the oldest ticket, and
 * Deliver fills the slot and wakes the sleepers. Only Exchange erases slots, so a displaced one
 * stays in the map until its own thread wakes, which is why Active leaves those out of the count.
 */
#include "synchro/beacon_link.hpp"

#include <algorithm>

namespace synchro {

std::optional<std::string> BeaconLink::Exchange(int32_t id, const std::string& client) {
    std::unique_lock lock(mutex_);
    if (Active() >= kMaxWaiting && !Displace(client)) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + deadline_;
    const int64_t ticket = ++next_;
    // The reference stays good while the wait releases the lock, because std::map does not move
    // its nodes when others are added or erased.
    auto& slot = waiting_.emplace(ticket, Slot{id, client, std::nullopt, false}).first->second;
    untaken_.push_back(ticket);
    requests_.notify_one();
    frames_.wait_until(lock, until, [&] { return slot.frame.has_value() || slot.displaced; });
    std::optional<std::string> frame = std::move(slot.frame);
    // Giving up is only marked here: a reader that delivers later finds no slot.
    waiting_.erase(ticket);
    // A request that timed out before the reader took it is still queued; left there, TakeRequest
    // would look up an erased slot.
    untaken_.erase(std::remove(untaken_.begin(), untaken_.end(), ticket), untaken_.end());
    return frame;
}

bool BeaconLink::Displace(const std::string& client) {
    std::map<std::string, std::size_t> held;
    for (const auto& [ticket, slot] : waiting_) {
        if (!slot.displaced) ++held[slot.client];
    }
    const std::size_t mine = held[client];
    auto busiest = std::max_element(held.begin(), held.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    // The lead must be at least two: 2 slots against 0 gives one up, but 2 against 1 does not, as
    // that would only swap the two clients' places.
    if (busiest == held.end() || busiest->first == client || busiest->second <= mine + 1) return false;
    // Its newest request that the reader has not taken yet, else its newest.
    auto victim = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        const Slot& slot = it->second;
        if (slot.displaced || slot.frame || slot.client != busiest->first) continue;
        bool untaken = std::find(untaken_.begin(), untaken_.end(), it->first) != untaken_.end();
        bool victimUntaken = victim != waiting_.end() &&
                             std::find(untaken_.begin(), untaken_.end(), victim->first) != untaken_.end();
        // Tickets ascend, so a later match is newer. With 1 taken, 2 and 3 untaken, the choice
        // ends at 3; a taken 4 after them would not replace it.
        if (victim == waiting_.end() || untaken || !victimUntaken) victim = it;
    }
    if (victim == waiting_.end()) return false;
    victim->second.displaced = true;
    // The slot outlives this call, so its ticket must leave the queue here or the reader could
    // still take it.
    untaken_.erase(std::remove(untaken_.begin(), untaken_.end(), victim->first), untaken_.end());
    frames_.notify_all();
    return true;
}

std::size_t BeaconLink::Active() const {
    return static_cast<std::size_t>(
        std::count_if(waiting_.begin(), waiting_.end(), [](const auto& entry) { return !entry.second.displaced; }));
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
    frames_.notify_all();
    return true;
}

bool BeaconLink::GaveUp(int64_t ticket) {
    std::lock_guard lock(mutex_);
    return !waiting_.contains(ticket);
}

void BeaconLink::SetDeadline(std::chrono::milliseconds deadline) {
    std::lock_guard lock(mutex_);
    // Requests already waiting keep the end time they worked out on entry.
    deadline_ = deadline;
}

std::size_t BeaconLink::Waiting() {
    std::lock_guard lock(mutex_);
    return Active();
}

BeaconLink& Positioning() {
    static BeaconLink link;
    return link;
}

}  // namespace synchro
