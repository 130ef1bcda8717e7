#include "db/node_lease.hpp"

#include <optional>
#include <utility>

#include "core/error.hpp"

namespace db {

namespace {

// Expiries are read and written by the database's clock only, so instances
// whose clocks differ still agree on whether a lease has expired. Node 1 comes
// first after the holder's own, so a lone instance's ids carry node 1.
constexpr const char* kCandidates =
    "SELECT node FROM idworker_lease WHERE holder = ? OR expires < UTC_TIMESTAMP(6)"
    " ORDER BY holder = ? DESC, node <> 1, node LIMIT 16";
// Conditional: of two instances after one node, only one changes the row.
constexpr const char* kTake =
    "UPDATE idworker_lease SET holder = ?, expires = UTC_TIMESTAMP(6) + INTERVAL ? SECOND"
    " WHERE node = ? AND (holder = ? OR expires < UTC_TIMESTAMP(6))";
constexpr const char* kRenew =
    "UPDATE idworker_lease SET expires = UTC_TIMESTAMP(6) + INTERVAL ? SECOND WHERE node = ? AND holder = ?";

// Rounds of candidates before giving up: each round loses only to instances
// that claimed at the same moment.
constexpr int kRounds = 8;

}  // namespace

NodeLease::NodeLease(Engine& engine, std::string holder, std::chrono::seconds length)
    : engine_(engine), holder_(std::move(holder)), length_(length) {}

bool NodeLease::Take(int64_t node) {
    const Param params[] = {holder_, static_cast<int64_t>(length_.count()), node, holder_};
    return engine_.Run(kTake, params).rowsAffected == 1;
}

int64_t NodeLease::Claim() {
    for (int round = 0; round < kRounds; ++round) {
        const Param params[] = {holder_, holder_};
        RowSet candidates = engine_.Query(kCandidates, params);
        if (candidates.size() == 0) break;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::optional<int64_t> node = candidates.at(i, 0).ToInt64();
            if (!node) continue;
            if (Take(*node)) {
                node_ = *node;
                return node_;
            }
        }
    }
    throw core::Error("no free id-worker node: all 512 leases in idworker_lease are held by running instances");
}

bool NodeLease::Renew() {
    if (node_ < 0) return false;
    const Param params[] = {static_cast<int64_t>(length_.count()), node_, holder_};
    return engine_.Run(kRenew, params).rowsAffected == 1;
}

}  // namespace db
