/*
 * Connects the loading plans' paths to their handlers on the router group it is given. The table
 * is all there is: no state is kept, and what a request does is decided in the handler bound to
 * its path. Every route is a POST, the reading ones included, since the views take their
 * parameters from a JSON body. Many paths have a second form for the plan of a date, bound to a
 * handler of its own.
 */
#include "plans/routes.hpp"

#include "http/router.hpp"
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

namespace plans {

// On the request's coroutine: each plan step waits on the database, and its
// rules run over the rows of one farm.
void BindData(http::RouterGroup& data) {
    data.POST("/autogeneration", Autogeneration);
    data.POST("/spillage", GetSpillage);
    data.POST("/trains", UpdateTrains);
    data.POST("/lpplan/edit", UpdateLpplan);
    data.POST("/lpplan/add", AddLpplan);
    data.POST("/spillage/day", GetSpillageDay);
    data.POST("/trains/day", UpdateTrainsDay);
    // The path speaks of lpplandtl but leads to AddLpplanDay; AddLpplandtlDate is bound to
    // /lpplandtl/date/add below.
    data.POST("/lpplandtl/add/day", AddLpplanDay);
    data.POST("/feedp/undistribute", GetFeedpUndistributed);
    data.POST("/lpplandtl", GetLpplandtl);
    data.POST("/lpplandtl/restore", RestoreLpplandtl);
    data.POST("/lpplandtl/del", DelLpplandtl);
    data.POST("/lpplandtl/restore/day", RestoreLpplandtlDay);
    data.POST("/lpplandtl/del/day", DelLpplandtlDay);
    data.POST("/lpplandtl/day", GetLpplandtlDay);
    data.POST("/lpplandtl/add", AddLpplandtl);
    data.POST("/lpplandtl/edit/sort", UpdateLpplandtlSort);
    data.POST("/lpplandtl/date/add", AddLpplandtlDate);
    data.POST("/lpplandtl/edit/date/sort", UpdateLpplandtlDateSort);
    data.POST("/GetRJSBData", GetRJSBData);
    // This path and the next differ by a final "s" and lead to different handlers.
    data.POST("/PostRJSBData", PostRJSBData);
    data.POST("/PostRJSBDatas", PostRJSBDatas);
    data.POST("/feedtemplet/enable", UpdateFeedtempletStatus);
    data.POST("/ftdry/add", AddFtdry);
    // One letter separates /ftdetail/edit from /fpdetail/edit, which leads to another handler.
    data.POST("/ftdetail/edit", UpdateFTdetail);
    data.POST("/fpdetail/edit", UpdateFpdetailBar);
}

}  // namespace plans
