#pragma once

namespace http {
class RouterGroup;
}

namespace reports {

// The charts, reports and dashboards, each with where it runs.

// The routes of the data group.
void BindData(http::RouterGroup& data);
// "/createchart" of the "/customreport" group, without the token check.
void BindOpen(http::RouterGroup& customreport);

}  // namespace reports
