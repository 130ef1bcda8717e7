#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"
#include "reports/period_key.hpp"

namespace http {
class Context;
}

namespace reports {

// The request values a chart statement binds, in placeholder order. Period
// stands for the period key's own placeholder, which only the week key has.
enum class Bind { Period, StartTime, StopTime, PastureId };

// The binds of a statement that reads the plans of the range once, after its period key.
inline constexpr Bind kRangeBinds[] = {Bind::Period, Bind::StartTime, Bind::StopTime, Bind::PastureId};

using Shaper = nlohmann::ordered_json (*)(const db::RowSet&);

// What one chart endpoint brings to the frame: its whole statement, with
// "{period}" at each place of the period key over `periodColumn`, the values
// it binds, its shaper, and whether it prints its statement in the week grouping.
struct Chart {
    std::string_view sql;
    std::string_view periodColumn;
    std::span<const Bind> binds;
    Shaper shaper;
    bool printInWeek = false;
};

// The marker of the period key in a chart's statement.
inline constexpr std::string_view kPeriodMarker = "{period}";

// The request values of a chart, every one as text ("" when missing).
struct ChartRequest {
    std::string name;
    std::string status;
    std::string startTime;
    std::string stopTime;
    std::string pastureid;
};

// The final statement and its bound values for one request.
struct ChartQuery {
    std::string sql;
    std::vector<std::string> values;
};

ChartQuery BuildChartQuery(const Chart& chart, const ChartRequest& request);

// The text the endpoint runs for `q`: its statement under the optimizer
// switches every chart statement runs with.
std::string ExecutedText(const ChartQuery& q);

// {"Message", "Number"}: a database error as the failure reply's payload; the
// server's message without the "Error N: " head that the number repeats.
nlohmann::ordered_json ErrorObject(unsigned number, std::string_view text);

// The frame of every chart endpoint: reads the request, runs the chart's
// statement on a session without a transaction and answers the shaped rows;
// a failed statement is answered once, with HTTP 500 and the error object.
void RunChart(http::Context& c, const Chart& chart);

}  // namespace reports
