#include "nutrition/routes.hpp"

#include "http/router.hpp"
#include "nutrition/nur_judge_handler.hpp"

namespace nutrition {

// On the request's coroutine: a few formulas over rows of the database.
void BindData(http::RouterGroup& data) {
    data.POST("/GETNurJudge", GETNurJudge);
    data.POST("/GETNurJudgeRport", GETNurJudgeRport);
}

}  // namespace nutrition
