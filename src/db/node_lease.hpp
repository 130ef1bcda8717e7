#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "db/engine.hpp"

namespace db {

// The id-worker node of one instance, leased from table `idworker_lease`: a
// row per node (0 to 511) with its holder and the expiry of its lease. An
// expired lease is free for any instance, so a dead instance's node is taken
// over; a live one renews its lease long before it expires.
class NodeLease {
public:
    NodeLease(Engine& engine, std::string holder, std::chrono::seconds length);

    // Claims a node: the one this holder already has, else node 1 when it is
    // free, else the lowest free one. Throws core::Error when every node is leased, DbError on failure.
    int64_t Claim();
    // Extends the claimed node's lease; false when another holder has taken it
    // over. Throws DbError when the database does not answer.
    bool Renew();

    int64_t Node() const { return node_; }
    std::chrono::seconds Length() const { return length_; }

private:
    bool Take(int64_t node);

    Engine& engine_;
    std::string holder_;
    std::chrono::seconds length_;
    int64_t node_ = -1;
};

}  // namespace db
