#include "routes.hpp"

#include "api/batch_read.hpp"
#include "api/check_batch.hpp"
#include "api/form_query.hpp"
#include "api/health_handler.hpp"
#include "api/import_handler.hpp"
#include "api/link_handler.hpp"
#include "api/master_detail.hpp"
#include "api/provisioning.hpp"
#include "api/query_handler.hpp"
#include "api/step_handler.hpp"
#include "api/tree_handler.hpp"
#include "api/upkeep_handler.hpp"
#include "api/write_handler.hpp"
#include "auth/jwt_middleware.hpp"
#include "auth/login.hpp"
#include "core/setting.hpp"
#include "files/remove_handler.hpp"
#include "files/serve_handler.hpp"
#include "files/stored_reply.hpp"
#include "files/upload_handler.hpp"
#include "http/global_middlewares.hpp"
#include "http/loggers.hpp"
#include "http/open_sql.hpp"
#include "http/openapi.hpp"
#include "http/static_files.hpp"
#include "nutrition/nur_judge_handler.hpp"
#include "plans/generation/autogeneration_handler.hpp"
#include "plans/lines/line_add_handler.hpp"
#include "plans/lines/line_list_handler.hpp"
#include "plans/lines/line_remove_handler.hpp"
#include "plans/lines/line_reorder_handler.hpp"
#include "plans/lines/line_restore_handler.hpp"
#include "plans/redistribution/fpdetail_edit.hpp"
#include "plans/redistribution/ftdetail_edit.hpp"
#include "plans/spillage/spillage_handler.hpp"
#include "plans/spillage/undistributed_handler.hpp"
#include "plans/terminal/dry_matter.hpp"
#include "plans/terminal/formula_switch.hpp"
#include "plans/terminal/plan_download.hpp"
#include "plans/terminal/plan_feedback.hpp"
#include "plans/trips/trip_add_handler.hpp"
#include "plans/trips/trip_order_handler.hpp"
#include "plans/trips/trip_update_handler.hpp"
#include "reports/accuracy_period_handler.hpp"
#include "reports/accuracy_series_handler.hpp"
#include "reports/chart_sql_handler.hpp"
#include "reports/efficiency_cost_handler.hpp"
#include "reports/efficiency_intake_handler.hpp"
#include "reports/report_form_handler.hpp"
#include "reports/summary_handler.hpp"
#include "reports/user_chart_handler.hpp"
#include "synchro/beacon_handler.hpp"
#include "synchro/getdorm_handler.hpp"

namespace routes {

std::unique_ptr<http::Router> InitRouter() {
    using setting::CurrentPath;
    auto r = std::make_unique<http::Router>();
    http::UseGlobalMiddlewares(*r);
    r->SetMode(setting::ServerSetting.RunMode);

    // Static mounts under the program directory.
    http::Static(r->Root(), "/static", CurrentPath + "/dist/static");
    http::StaticFile(r->Root(), "/", CurrentPath + "/dist/index.html");
    http::StaticFile(r->Root(), "/favicon.ico", CurrentPath + "/dist/favicon.ico");
    // Uploads go out as the file store sends them: never a page or script of our origin.
    http::Static(r->Root(), "/file", CurrentPath + "/uploads/file", files::ServeAsStored);
    http::Static(r->Root(), "/uploads", CurrentPath + "/uploads", files::ServeAsStored);

    // The balancer's probes, outside every group and without a token.
    r->Root().HandleOnIoThread("GET", http::kLivenessPath, api::Healthz);
    r->GET(http::kReadinessPath, api::Readyz);

    // Root: the public routes, the OpenAPI page and the positioning routes.
    r->POST("/auth", auth::Auth);
    r->POST("/authlogin", auth::AuthLogin);
    http::BindOpenApi(r->Root(), CurrentPath + "swagger-ui/");
    if (!setting::CommSetting.PortName.empty()) {
        // These wait for the serial reader's answer.
        constexpr auto serial = http::Placement::kSerialPort;
        r->Root().HandleBlocking("GET", "/comm/:id/:x/:y/", synchro::ProcessHttp, serial);
        r->Root().HandleBlocking("POST", "/comm/:id/:x/:y/", synchro::ProcessHttp, serial);
        r->Root().HandleBlocking("GET", "/cps/:id/:limit", synchro::ProcessHttpCPS, serial);
        r->Root().HandleBlocking("POST", "/cps/:id/:limit", synchro::ProcessHttpCPS, serial);
    }

    // Login group.
    auto manage = r->Group("/manage/api");
    manage.POST("/login", auth::Auth);

    // Data group: every route behind the token middleware.
    auto authdata = r->Group("/authdata");
    authdata.UseGuard(auth::JWT());
    authdata.POST("/rolemenus", api::GetRecuDataByName);
    authdata.GET("/userinfo", auth::GetUserinfo);
    authdata.POST("/logout", auth::UserLogout);
    authdata.POST("/GetRecuDataByName", api::GetRecuDataByName);
    authdata.POST("/GetDataByName", api::GetDataByName);
    authdata.POST("/GetDataBySqlIN", api::GetDataBySqlIN);
    authdata.POST("/GetDataByNames", api::GetDataByNames);
    authdata.POST("/PostDataByName", api::PostDataByName);
    authdata.POST("/PostDataByNames", api::PostDataByNames);
    authdata.POST("/UpdateDataRelation", api::UpdateDataRelation);
    authdata.POST("/GetDataByNameForm", api::GetDataByNameForm);
    authdata.POST("/PostDataByNameForm", api::PostDataByNameForm);
    authdata.POST("/GetUpkeepPlan", api::GetUpkeepPlan);
    authdata.POST("/GetArrList", api::GetArrList);
    authdata.POST("/ExecDataByConfig", api::ExecDataByConfig);
    authdata.HandleBlocking("POST", "/ImportExcel", api::ImportExcel, http::Placement::kWorkbooks);
    authdata.POST("/testdata", api::TestData);
    authdata.POST("/Testpartitions", api::Testpartitions);
    authdata.POST("/autogeneration", plans::Autogeneration);
    authdata.POST("/spillage", plans::GetSpillage);
    authdata.POST("/trains", plans::UpdateTrains);
    authdata.POST("/lpplan/edit", plans::UpdateLpplan);
    authdata.POST("/lpplan/add", plans::AddLpplan);
    authdata.POST("/spillage/day", plans::GetSpillageDay);
    authdata.POST("/trains/day", plans::UpdateTrainsDay);
    authdata.POST("/lpplandtl/add/day", plans::AddLpplanDay);
    authdata.POST("/feedp/undistribute", plans::GetFeedpUndistributed);
    authdata.POST("/lpplandtl", plans::GetLpplandtl);
    authdata.POST("/lpplandtl/restore", plans::RestoreLpplandtl);
    authdata.POST("/lpplandtl/del", plans::DelLpplandtl);
    authdata.POST("/lpplandtl/restore/day", plans::RestoreLpplandtlDay);
    authdata.POST("/lpplandtl/del/day", plans::DelLpplandtlDay);
    authdata.POST("/lpplandtl/day", plans::GetLpplandtlDay);
    authdata.POST("/lpplandtl/add", plans::AddLpplandtl);
    authdata.POST("/lpplandtl/edit/sort", plans::UpdateLpplandtlSort);
    authdata.POST("/lpplandtl/date/add", plans::AddLpplandtlDate);
    authdata.POST("/lpplandtl/edit/date/sort", plans::UpdateLpplandtlDateSort);
    authdata.POST("/GetRJSBData", plans::GetRJSBData);
    authdata.POST("/PostRJSBData", plans::PostRJSBData);
    authdata.POST("/PostRJSBDatas", plans::PostRJSBDatas);
    authdata.POST("/feedtemplet/enable", plans::UpdateFeedtempletStatus);
    authdata.POST("/ftdry/add", plans::AddFtdry);
    authdata.POST("/ftdetail/edit", plans::UpdateFTdetail);
    authdata.POST("/fpdetail/edit", plans::UpdateFpdetailBar);
    authdata.POST("/checkDates", api::CheckDates);
    authdata.POST("/chart/feedEffMR", reports::GetFeedEffMR);
    authdata.POST("/chart/feedEffSL", reports::GetFeedEffSL);
    authdata.POST("/chart/feedEffHL", reports::GetFeedEffHL);
    authdata.POST("/chart/feedEffZH", reports::GetFeedEffZH);
    authdata.POST("/chart/feedEffCBFT", reports::GetFeedEffCBFT);
    authdata.POST("/chart/accuracyAllFT", reports::GetAccuracyAllFT);
    authdata.POST("/chart/accuracyAllNQ", reports::GetAccuracyAllNQ);
    authdata.POST("/chart/accuracyAllCC", reports::GetAccuracyAllCC);
    authdata.POST("/chart/accuracyAllLS", reports::GetAccuracyAllLS);
    authdata.POST("/chart/accuracyAllJH", reports::GetAccuracyAllJH);
    authdata.POST("/chart/accuracyAllHL", reports::GetAccuracyAllHL);
    authdata.POST("/chart/accuracyAllQX", reports::GetAccuracyAllQX);
    authdata.POST("/GetReportform", reports::GetReportform);
    authdata.POST("/summary", reports::GetSummary);
    authdata.POST("/processAnalysist", reports::GetProcessAnalysis);
    authdata.POST("/Createchart", reports::Createchart);
    authdata.POST("/Updatechart", reports::Createchart);
    authdata.POST("/exesql", reports::ExecSQL);
    authdata.POST("/Createdashboard", reports::Updatedashboard);
    authdata.POST("/Updatedashboard", reports::Updatedashboard);
    authdata.POST("/Dashboards", reports::Dashboards);
    authdata.POST("/GETNurJudge", nutrition::GETNurJudge);
    authdata.POST("/GETNurJudgeRport", nutrition::GETNurJudgeRport);
    auto documentForms = authdata.Group("");
    documentForms.LimitBodies(files::UploadBodyLimit(false));
    documentForms.POST("/upload/:id/:name", files::UploadFile);
    authdata.POST("/uploads", files::UploadFiles);
    auto imageForms = authdata.Group("");
    imageForms.LimitBodies(files::UploadBodyLimit(true));
    // Each picture is made a thumbnail.
    imageForms.HandleBlocking("POST", "/uploaderimage", files::UploaderImage, http::Placement::kImages);
    imageForms.HandleBlocking("POST", "/uploaderTmrImage", files::UploaderTmrImage, http::Placement::kImages);
    authdata.POST("/removeimage", files::RemovePicByName);
    authdata.POST("/getoriginimage/:filename", files::GetOriginImage);
    authdata.POST("/removefile/:id", files::RemoveFileByName);
    authdata.GET("/getthumbnailimage/:filename", files::GetThumbnailImage);
    authdata.GET("/getfileraw/:filename", files::GetFileRaw);
    authdata.GET("/downloadfile/:filename", files::DownloadFile);
    authdata.HandleBlocking("POST", "/getDorm", synchro::GetDorm, http::Placement::kServiceCalls);

    r->Root().HandleBlocking("POST", "/getopenid/:code", auth::GetOpenID, http::Placement::kWeChatCalls);

    // Groups without the token check: their generic handlers run only the open statements.
    auto thi = r->Group("/thi", {http::OpenGroup()});
    thi.POST("/GetDataByName", api::GetDataByName);
    thi.POST("/PostDataByName", api::PostDataByName);
    auto customreport = r->Group("/customreport", {http::OpenGroup()});
    customreport.POST("/PostDataByName", api::PostDataByName);
    auto openCharts = customreport.Group("");
    openCharts.LimitBodies(reports::ChartBodyLimit());
    openCharts.POST("/createchart", reports::Createchart);

    return r;
}

}  // namespace routes
