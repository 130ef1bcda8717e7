#include "reports/report_time_limit.hpp"

#include <chrono>

#include "core/deadline.hpp"
#include "core/setting.hpp"
#include "db/session.hpp"

namespace reports {

void LimitReportStatements(db::Session& session) {
    std::chrono::seconds limit = setting::DatabaseSetting.ReportTimeout;
    session.SetStatementTimeout(limit.count() > 0 ? limit : std::chrono::seconds(0));
    // The chart as a whole, too: its statements together end at the same time-out
    // from here, so that a range of many statements cannot run for many times it.
    if (limit.count() > 0) core::SetCurrentDeadline(core::Deadline::FromDuration(limit));
}

std::string RangeTooLongText() {
    return "the date range is too long: the chart took longer than the database may run one statement;"
           " choose a shorter range";
}

}  // namespace reports
