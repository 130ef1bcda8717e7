#include "synchro/cron_hoxel.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/console.hpp"
#include "core/failure.hpp"
#include "core/instance_id.hpp"
#include "core/logging.hpp"
#include "restful/side_engines.hpp"
#include "synchro/leader_lease.hpp"
#include "synchro/record_push.hpp"

namespace synchro {

namespace {

// Longer than any skew between the instances' clocks, so that a firing runs
// once; short enough that a dead leader's next firing goes to another instance.
constexpr std::chrono::seconds kPushLease{30};

// Tests fire the schedule every minute instead of waiting for minute 55.
std::string PushSchedule() {
    const char* given = std::getenv("TMR_PUSH_SCHEDULE");
    return given && *given ? std::string(given) : std::string(kPushSchedule);
}

ScheduleHooks Completed(ScheduleHooks hooks) {
    if (!hooks.now) hooks.now = [] { return std::chrono::system_clock::now(); };
    if (!hooks.waitUntil)
        hooks.waitUntil = [](std::chrono::system_clock::time_point t) {
            std::this_thread::sleep_until(t);
            return true;
        };
    if (!hooks.start) hooks.start = [](std::function<void()> run) { std::thread(std::move(run)).detach(); };
    return hooks;
}

}  // namespace

void RunSchedule(const CronSchedule& schedule, const std::function<void()>& job, const ScheduleHooks& given) {
    const ScheduleHooks hooks = Completed(given);
    auto busy = std::make_shared<std::atomic<bool>>(false);
    LocalMinute at = ToLocalMinute(hooks.now());
    for (;;) {
        const std::optional<LocalMinute> next = schedule.next_after(at);
        if (!next || !hooks.waitUntil(FromLocalMinute(*next))) return;
        at = *next;
        // After a clock jump forward, go on from the minute it is now.
        const LocalMinute now = ToLocalMinute(hooks.now());
        if (FromLocalMinute(now) > FromLocalMinute(at)) at = now;
        if (busy->exchange(true)) {
            logging::Error("PostTmrData skipped: the previous run has not ended");
            continue;
        }
        hooks.start([busy, job] {
            try {
                if (auto failure = core::FailureText(job)) logging::Error("panic recover err ", *failure);
            } catch (...) {
                logging::Error("panic recover err ", "unknown fault");
            }
            busy->store(false);
        });
    }
}

void CronHOXEL() {
    // Every instance on the database fires; the one that takes the lease pushes.
    auto lease = std::make_shared<LeaderLease>(restful::LeaseEngine(), "push", core::InstanceId(), kPushLease);
    CronHOXEL(ScheduleHooks{}, [lease] {
        if (!lease->RunHeld(PostTmrData)) logging::Info("PostTmrData: another instance runs this firing");
    });
}

void CronHOXEL(const ScheduleHooks& hooks, const std::function<void()>& job) {
    auto failure = core::FailureText([&] {
        core::ConsoleLine("Starting CronWXwork...");
        std::optional<CronSchedule> schedule;
        auto unparsed = core::FailureText([&] { schedule = CronSchedule::Parse(PushSchedule()); });
        if (unparsed) core::WriteErr("cron4 err " + *unparsed + "\n");
        // A scheduler without its job would have nothing to run.
        if (schedule) std::thread([s = *schedule, job, hooks] { RunSchedule(s, job, hooks); }).detach();
    });
    if (failure) {
        core::WriteOut("CronTest pnic err" + *failure + " \n");
        logging::Error("panic recover err ", *failure);
    }
}

}  // namespace synchro
