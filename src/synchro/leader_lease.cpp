/*
 * Keeps scheduled work to one holder through a single conditional UPDATE, used both to take the
 * lease and to extend it. RunHeld runs the job on the calling thread while a second thread renews;
 * the mutex and condition variable carry just the end signal between them.
 */
#include "synchro/leader_lease.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "core/failure.hpp"
#include "core/logging.hpp"

namespace synchro {

namespace {

// The database's clock decides expiry, for every instance alike.
constexpr const char* kHold =
    "UPDATE leader_lease SET holder = ?, expires = UTC_TIMESTAMP(6) + INTERVAL ? SECOND"
    " WHERE name = ? AND (holder = ? OR expires < UTC_TIMESTAMP(6))";

}  // namespace

LeaderLease::LeaderLease(db::Engine& engine, std::string name, std::string holder, std::chrono::seconds length)
    : engine_(engine), name_(std::move(name)), holder_(std::move(holder)), length_(length) {}

// The row for `name` must already exist: the UPDATE inserts nothing, so without it the answer is
// false.
bool LeaderLease::TryHold() {
    const db::Param params[] = {holder_, static_cast<int64_t>(length_.count()), name_, holder_};
    return engine_.Run(kHold, params).rowsAffected == 1;
}

bool LeaderLease::RunHeld(const std::function<void()>& job) {
    bool held = false;
    if (auto failure = core::FailureText([&] { held = TryHold(); })) {
        logging::Error("leader lease " + name_ + " not taken: ", *failure);
        return false;
    }
    if (!held) return false;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::thread renewer([&] {
        std::unique_lock lock(mu);
        // Wakes early once done is set; a timeout means another renewal. The division is in whole
        // seconds: a length of 20 renews every 6, and a length under 3 would give no wait.
        while (!cv.wait_for(lock, length_ / 3, [&] { return done; })) {
            lock.unlock();
            // A failed or refused renewal is logged while the job runs on, and the next round asks
            // again.
            bool held = true;
            if (auto failure = core::FailureText([&] { held = TryHold(); })) {
                logging::Error("leader lease " + name_ + " renewal failed: ", *failure);
            } else if (!held) {
                logging::Error("leader lease " + name_ + " lost while its job runs");
            }
            lock.lock();
        }
    });
    auto stop = [&] {
        {
            std::lock_guard lock(mu);
            done = true;
        }
        cv.notify_one();
        renewer.join();
    };
    try {
        job();
    } catch (...) {
        // The renewer must be joined before the exception leaves, since destroying a joinable
        // std::thread ends the process.
        stop();
        throw;
    }
    stop();
    return true;
}

}  // namespace synchro
