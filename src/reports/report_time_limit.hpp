#pragma once

#include <string>

namespace db {
class Session;
}

// How long the statements of the chart and report endpoints may run.
namespace reports {

// Puts the report time-out of the settings on the session: a statement of a
// chart or report that passes it is killed on the database and fails. It is
// the request's deadline as well (core::SetCurrentDeadline), from now.
void LimitReportStatements(db::Session& session);

// The failure reply's text of a chart statement stopped at its time-out.
std::string RangeTooLongText();

}  // namespace reports
