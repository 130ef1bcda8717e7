#include "api/routes.hpp"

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
#include "http/loggers.hpp"
#include "http/router.hpp"

namespace api {

void BindProbes(http::RouterGroup& root) {
    // Liveness never waits: on the io thread. Readiness asks the database: on a coroutine.
    root.HandleOnIoThread("GET", http::kLivenessPath, Healthz);
    root.GET(http::kReadinessPath, Readyz);
}

void BindRoleMenus(http::RouterGroup& data) { data.POST("/rolemenus", GetRecuDataByName); }

void BindData(http::RouterGroup& data) {
    // On the request's coroutine: they wait on the database alone.
    data.POST("/GetRecuDataByName", GetRecuDataByName);
    data.POST("/GetDataByName", GetDataByName);
    data.POST("/GetDataBySqlIN", GetDataBySqlIN);
    data.POST("/GetDataByNames", GetDataByNames);
    data.POST("/PostDataByName", PostDataByName);
    data.POST("/PostDataByNames", PostDataByNames);
    data.POST("/UpdateDataRelation", UpdateDataRelation);
    data.POST("/GetDataByNameForm", GetDataByNameForm);
    data.POST("/PostDataByNameForm", PostDataByNameForm);
    data.POST("/GetUpkeepPlan", GetUpkeepPlan);
    data.POST("/GetArrList", GetArrList);
    data.POST("/ExecDataByConfig", ExecDataByConfig);
    // A workbook is read whole: on the workbooks' pool.
    data.HandleBlocking("POST", "/ImportExcel", ImportExcel, http::Placement::kWorkbooks);
    data.POST("/testdata", TestData);
    data.POST("/Testpartitions", Testpartitions);
}

void BindDateCheck(http::RouterGroup& data) { data.POST("/checkDates", CheckDates); }

void BindOpen(http::RouterGroup& thi, http::RouterGroup& customreport) {
    // On the request's coroutine, as in the data group.
    thi.POST("/GetDataByName", GetDataByName);
    thi.POST("/PostDataByName", PostDataByName);
    customreport.POST("/PostDataByName", PostDataByName);
}

}  // namespace api
