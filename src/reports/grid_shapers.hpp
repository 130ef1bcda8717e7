#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"

// The shapers of the reports shown as tables: a tree of column heads and the
// table rows. Cells are copied as the statement gave them. They read no
// request, run no statement and never fail; each returns the report map
// {"code": 0, "data", "list": {"data1", "data2"}, "message": "ok"}.
namespace reports {

// Material report: one table row per fname, one column group per feedname
// (planned, actual and, when `checked` is "1", error value and rate), a
// "合计" group from the sum rows; groups ordered by `feednamesort3`.
// "data1": the table rows, "data2": the column heads; "data": the rows with
// a filler row in front for every feed the first table row lacks.
nlohmann::ordered_json getAccuracyV4(const db::RowSet& queryList, const db::RowSet& queryListSum,
                                     std::string_view checked, const std::vector<std::string>& feednamesort3);

// Price report: as the material report with planned and actual only, no sums
// and the groups in the order made.
nlohmann::ordered_json getAccuracyV5(const db::RowSet& queryList);

// Load report: one trip row per run of rows with the same projname, one
// column per feed. "data1": the column heads, "data2": the trip rows, which
// are the first row of each trip with the feeds added ("0" for a feed the
// trip did not load), and so show in "data" too.
nlohmann::ordered_json getAccuracyV9(const db::RowSet& queryList, std::string_view sqlnamestr, int64_t flleightint,
                                     const std::vector<std::string>& feednamesort);

}  // namespace reports
