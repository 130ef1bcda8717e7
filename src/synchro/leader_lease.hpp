#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "db/engine.hpp"

namespace synchro {

// Scheduled work that must run on one instance at a time, under a row of table
// `leader_lease` with its holder and an expiry. GET_LOCK would not do: Galera
// keeps it on one node. Taking the row is one conditional UPDATE, so of the
// instances whose schedules fire together exactly one holds it; an expired
// lease (its holder died) is taken by whoever asks next.
class LeaderLease {
public:
    LeaderLease(db::Engine& engine, std::string name, std::string holder, std::chrono::seconds length);

    // Takes the lease or extends this holder's; false while another holder's
    // lease runs. Throws DbError.
    bool TryHold();
    // Runs `job` when the lease is taken, renewing it every third of its
    // length until the job ends; the lease then runs out by itself, so an
    // instance whose schedule fires a moment later does not run it again.
    // False when another instance holds it (or the database did not answer).
    bool RunHeld(const std::function<void()>& job);

private:
    db::Engine& engine_;
    std::string name_;
    std::string holder_;
    std::chrono::seconds length_;
};

}  // namespace synchro
