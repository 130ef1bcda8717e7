#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"
#include "db/value.hpp"

// The shapers that turn a report statement's rows into the lists the charts
// draw. Values are copied as the database typed them; a missing column is
// null. None of them fails.
namespace reports {

// Several named series (名称) over the sorted text periods (日期) with blanks
// where a series has no value (准确率): {"data1", "data2", "data3"}.
nlohmann::ordered_json getAccuracy(const db::RowSet& rows);
// One list per column: 日期, field1 ... field4 as "data1" ... "data5".
nlohmann::ordered_json getAccuracyV2(const db::RowSet& rows);
// As getAccuracyV2 with 牧场 (the farm) in place of 日期.
nlohmann::ordered_json getAccuracyV6(const db::RowSet& rows);
// The loading-process curve of a trip: the points of every row, and the start
// and end pairs of each line once.
nlohmann::ordered_json getAccuracyV3(const db::RowSet& rows);
// The scale curve that replaces "data1", "data2", "data3" and "data5" of the
// process curve: {"WTime", "data2", "data5", "realWandT"}. `weightjson` is the
// value read for the curve (nullptr when absent); anything but a JSON array
// text is an empty curve.
nlohmann::ordered_json GetprocessAnalysisTB(const db::Value* weightjson, const db::RowSet& rows);

// The report map of a shaped result, written as JSON:
// {"code": 0, "data": the rows, "list": list, "message": "ok"}.
std::string ReportMap(const nlohmann::ordered_json& list, const db::RowSet& rows);

}  // namespace reports
