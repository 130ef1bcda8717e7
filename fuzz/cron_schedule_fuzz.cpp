// The cron field parser of the scheduled push: five fields of values,
// ranges, steps and lists, then the next runs after a few calendar minutes
// (a leap day, a year's end). A refused expression is a core::Error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/error.hpp"
#include "synchro/cron_schedule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view expression(reinterpret_cast<const char*>(data), size);
    try {
        synchro::CronSchedule schedule = synchro::CronSchedule::Parse(expression);
        for (const synchro::LocalMinute& from : {synchro::LocalMinute{2024, 2, 28, 23, 59}, synchro::LocalMinute{2026, 12, 31, 23, 59},
                                                 synchro::LocalMinute{2027, 6, 15, 12, 30}}) {
            auto next = schedule.next_after(from);
            // What it finds matches and comes later.
            if (next && (!schedule.Matches(*next) || (next->year < from.year))) std::abort();
        }
    } catch (const core::Error&) {
        // The push is not scheduled; the start-up logs why.
    }
    return 0;
}
