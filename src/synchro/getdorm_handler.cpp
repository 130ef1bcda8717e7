/*
 * Answers the request by running a table of pulls in order, once the exchange is found switched on
 * and the farm id is read. The first failure ends the run with its prefix and text as the reply,
 * while the pulls before it stay committed. The code relies on Fail not returning: *farm is read
 * after one.
 */
#include "synchro/getdorm_handler.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "boundary/request_boundary.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "core/setting.hpp"
#include "http/context.hpp"
#include "synchro/class_pulls.hpp"
#include "synchro/feed_pull.hpp"
#include "synchro/formula_pull.hpp"
#include "synchro/pen_pull.hpp"
#include "synchro/pull_rules.hpp"

namespace synchro {

namespace {

struct Pull {
    const char* prefix;  // heads the failure text of the reply
    std::optional<std::string> (*run)(int64_t farm, const ClientOptions& client);
};

// Order matters: feeds look up their class in feedclass, and formula lines look up their feed, so
// feed classes come before feeds and feeds before formulas.
constexpr Pull kPulls[] = {
    {"饲料分类同步失败：", GetMaterialCategory}, {"牲畜类别同步失败：", GetCowCategory},
    {"栏舍同步失败：", GetDormBar},              {"饲料同步失败：", GetMaterial},
    {"配方同步失败：", GetFormula},
};

}  // namespace

void GetDorm(http::Context& c) {
    boundary::Handle(c, [&c](boundary::Request& rq) {
        if (!ExchangeOn(setting::ServerSetting.HOXEL)) return rq.Answer(200, core::SUCCESS);
        logging::Info("GetDorm", c.ValuesText(), c.ClientIP());
        std::string text = rq.Body().Text("pastureid");
        // Refused before the outside service is asked: a blank farm would pull into farm 0.
        std::optional<int64_t> farm = FarmId(text);
        if (!farm) rq.Fail("", "pastureid is not a whole number: " + text, 200, core::ERROR);
        for (const Pull& pull : kPulls) {
            auto failure = rq.Step(200, core::ERROR, [&] { return pull.run(*farm, ClientOptions{}); });
            if (failure) rq.Fail("", pull.prefix + *failure, 200, core::ERROR);
        }
        rq.Answer(200, core::SUCCESS);
    });
}

}  // namespace synchro
