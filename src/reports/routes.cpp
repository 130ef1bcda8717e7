/*
 * Binds the paths of the charts, reports and dashboards to their handlers. The paths are relative
 * to the group the caller passes in, and some handlers serve more than one path, so a change to
 * one of them reaches each path bound to it.
 */
#include "reports/routes.hpp"

#include "http/router.hpp"
#include "reports/accuracy_period_handler.hpp"
#include "reports/accuracy_series_handler.hpp"
#include "reports/chart_sql_handler.hpp"
#include "reports/efficiency_cost_handler.hpp"
#include "reports/efficiency_intake_handler.hpp"
#include "reports/report_form_handler.hpp"
#include "reports/summary_handler.hpp"
#include "reports/user_chart_handler.hpp"

namespace reports {

// On the request's coroutine: they wait on the database, and a workbook they
// write goes aside by itself.
void BindData(http::RouterGroup& data) {
    data.POST("/chart/feedEffMR", GetFeedEffMR);
    data.POST("/chart/feedEffSL", GetFeedEffSL);
    data.POST("/chart/feedEffHL", GetFeedEffHL);
    data.POST("/chart/feedEffZH", GetFeedEffZH);
    data.POST("/chart/feedEffCBFT", GetFeedEffCBFT);
    data.POST("/chart/accuracyAllFT", GetAccuracyAllFT);
    data.POST("/chart/accuracyAllNQ", GetAccuracyAllNQ);
    data.POST("/chart/accuracyAllCC", GetAccuracyAllCC);
    data.POST("/chart/accuracyAllLS", GetAccuracyAllLS);
    data.POST("/chart/accuracyAllJH", GetAccuracyAllJH);
    data.POST("/chart/accuracyAllHL", GetAccuracyAllHL);
    data.POST("/chart/accuracyAllQX", GetAccuracyAllQX);
    data.POST("/GetReportform", GetReportform);
    data.POST("/summary", GetSummary);
    data.POST("/processAnalysist", GetProcessAnalysis);
    data.POST("/Createchart", Createchart);
    // Creating and updating a chart share one handler, which is also bound in BindOpen; a change
    // to Createchart affects all three routes.
    data.POST("/Updatechart", Createchart);
    data.POST("/exesql", ExecSQL);
    // Here too both paths run the same handler, Updatedashboard.
    data.POST("/Createdashboard", Updatedashboard);
    data.POST("/Updatedashboard", Updatedashboard);
    data.POST("/Dashboards", Dashboards);
}

void BindOpen(http::RouterGroup& customreport) {
    // The empty prefix leaves the path as it is; the subgroup exists so that the body limit is set
    // on it and not on the group the caller passed in.
    auto openCharts = customreport.Group("");
    openCharts.LimitBodies(ChartBodyLimit());
    openCharts.POST("/createchart", Createchart);
}

}  // namespace reports
