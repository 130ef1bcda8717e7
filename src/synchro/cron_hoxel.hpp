#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "synchro/cron_schedule.hpp"

namespace synchro {

// Minutes 0 and 55 of every hour.
inline constexpr std::string_view kPushSchedule = "0/55 * * * *";

// How a schedule reads the clock, waits and starts a run; tests replace them.
struct ScheduleHooks {
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // Waits until the time; false ends the schedule.
    std::function<bool(std::chrono::system_clock::time_point)> waitUntil;
    // Starts a run in a task of its own.
    std::function<void(std::function<void()>)> start;
};

// Runs `job` at every minute of `schedule` (local time) until waitUntil says
// stop. A run that is due while the previous one is still going is skipped and
// logged: it would send again every record the first has not marked yet.
void RunSchedule(const CronSchedule& schedule, const std::function<void()>& job, const ScheduleHooks& hooks = {});

// Starts the push of loading and feeding records on its schedule in a task of
// its own and returns at once; it runs until the process ends.
void CronHOXEL();
void CronHOXEL(const ScheduleHooks& hooks, const std::function<void()>& job);

}  // namespace synchro
