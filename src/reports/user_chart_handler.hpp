#pragma once

#include <cstdint>

namespace http {
class Context;
}

// Users' own charts and the dashboards that show them.
namespace reports {

// The body limit of the open chart route: the content setting, with room
// for escapes (up to six bytes a character) and the other fields.
std::uint64_t ChartBodyLimit();

// POST "/authdata/Createchart", "/authdata/Updatechart" and
// "/customreport/createchart": saves a new chart row.
void Createchart(http::Context& c);

// POST "/authdata/Createdashboard" and "/authdata/Updatedashboard": replaces
// the layout of an existing dashboard.
void Updatedashboard(http::Context& c);

// POST "/authdata/Dashboards": dashboards through a named statement, with a
// tile for every chart.
void Dashboards(http::Context& c);

}  // namespace reports
