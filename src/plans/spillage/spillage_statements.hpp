#pragma once

#include <cstdint>
#include <string>

#include "db/row_set.hpp"
#include "db/session.hpp"

// The four reads of the distribution view, over the current plan or over the
// plan of one day. Each runs once per request on the caller's session with
// every value bound and throws db::DbError when it fails.
namespace plans {

enum class ViewSource {
    Current,  // feedp, fpdetail, lpplan, lpplandtl1
    Day,      // feedpdate, fpdetaildate, lpplandate, lpplandtl1date of one date
};

struct ViewKeys {
    ViewSource source = ViewSource::Current;
    int64_t farm = 0;
    int64_t times = 0;  // the shift; 0 is every shift
    int64_t ftid = 0;   // restricts the formula list; 0 is every formula
    std::string date;   // the day's rows, bound as sent
};

// The formulas fed to the farm's pens (main formulas, and supplement formulas
// when the farm option "isEnableSupplyFeed" is 1), one entry per formula and
// kind, each with one of its pens and the shift echoed as `times`.
db::RowSet FormulaList(db::Session& session, const ViewKeys& keys);

// The open demand of the farm's pens in the shift: a row for the remaining
// supplement demand and one for the remaining main demand of every demand row
// that has any left, ordered by pen id as text.
db::RowSet OpenDemand(db::Session& session, const ViewKeys& keys);

// The farm's trips up to its "times" option (of one shift when times is not
// 0), by shift, then sort, then id.
db::RowSet TripList(db::Session& session, const ViewKeys& keys);

// The farm's lines of weight above 0 with their demand rows (of one shift when
// times is not 0; the day view takes every line of the date), by sort, then id.
db::RowSet LineList(db::Session& session, const ViewKeys& keys);

}  // namespace plans
