#include "restful/node_keeper.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "core/error.hpp"
#include "core/failure.hpp"
#include "core/id_worker.hpp"
#include "core/instance_id.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"
#include "db/node_lease.hpp"
#include "restful/side_engines.hpp"

namespace restful {

namespace {

constexpr std::chrono::seconds kLease{30};
constexpr std::chrono::seconds kRenewEvery{5};
// Ids stop this long before the database would let another instance take the
// node: the expiry counts from the renewal's arrival, the deadline from its start.
constexpr std::chrono::seconds kMargin{3};

void Extend(std::chrono::steady_clock::time_point asked) { core::SnowIds->SetUsableUntil(asked + kLease - kMargin); }

void Keep(std::shared_ptr<db::NodeLease> lease) {
    for (;;) {
        std::this_thread::sleep_for(kRenewEvery);
        const auto asked = std::chrono::steady_clock::now();
        auto failure = core::FailureText([&] {
            if (lease->Renew()) {
                Extend(asked);
                return;
            }
            logging::Error("id-worker node lease taken over by another instance: node ", std::to_string(lease->Node()));
            core::SnowIds->SetUsableUntil(asked);
            const int64_t node = lease->Claim();
            core::SnowIds->SetNode(node);
            Extend(asked);
            logging::Info("id-worker node claimed: ", std::to_string(node));
        });
        // The ids stop by themselves at the deadline; the next round tries again.
        if (failure) logging::Error("id-worker node lease renewal failed: ", *failure);
    }
}

}  // namespace

void ClaimIdWorkerNode() {
    if (setting::ServerSetting.IdWorkerNode >= 0 || !core::SnowIds) return;
    auto lease = std::make_shared<db::NodeLease>(LeaseEngine(), core::InstanceId(), kLease);
    try {
        const auto asked = std::chrono::steady_clock::now();
        const int64_t node = lease->Claim();
        core::SnowIds->SetNode(node);
        Extend(asked);
    } catch (const std::exception& err) {
        throw core::StartupError(std::string("id worker: cannot claim a node (pin one with IdWorkerNode in [server]): ") +
                                 err.what());
    }
    std::thread(Keep, std::move(lease)).detach();
}

}  // namespace restful
