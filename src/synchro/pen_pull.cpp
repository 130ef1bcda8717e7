#include "synchro/pen_pull.hpp"

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "boundary/param_rule.hpp"
#include "core/logging.hpp"
#include "db/session.hpp"
#include "plans/pen_weight.hpp"
#include "synchro/pull_frame.hpp"
#include "synchro/pull_rules.hpp"
#include "synchro/reply_records.hpp"

namespace synchro {

namespace {

const std::string kFarmPens = "SELECT id FROM bar WHERE pastureid = ?";
// The row a sent name meets: the unique key's comparison (the column's collation), not bytes.
const std::string kPenOfName = "SELECT id FROM bar WHERE pastureid = ? AND bname = ?";

// Enable 2 marks, inside the pull's transaction only, the pens that were out of use.
const std::string kParkOutOfUse = "UPDATE bar SET enable = 2 WHERE pastureid = ? AND enable = 0";
const std::string kParkInUse = "UPDATE bar SET enable = 0 WHERE pastureid = ? AND enable < 2";
const std::string kUnparkRest = "UPDATE bar SET enable = 0 WHERE pastureid = ? AND enable = 2";

const std::string kUpsertPen =
    "INSERT INTO bar (id, pastureid, bcode, backup1, backup2, bname, enable) VALUES (?, ?, ?, ?, ?, ?, 1) "
    "ON DUPLICATE KEY UPDATE bcode = ?, backup2 = ?, enable = IF(enable = 2, 0, 1)";

// A known pen keeps its stored ratio; only a new row takes the sent one.
const std::string kUpsertFeedp =
    "INSERT INTO feedp (id, pastureid, barid, barname, ccount, ratio, ccountratio) "
    "VALUES (?, ?, (SELECT b.id FROM bar b WHERE b.pastureid = ? AND b.bname = ?), ?, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE barname = ?, ccount = ?, ccountratio = ratio * ? / 100";

// Both weights come from the formula weight itself, whatever order the
// server applies the assignments in.
std::string PenWeightsSql() {
    std::string w = plans::FormulaWeightSql("f", "ftid");
    return "UPDATE feedp f SET f.ftweight = " + w + ", f.feedweight = " + w +
           " + f.supplyweight WHERE f.pastureid = ? AND f.barid = ?";
}

const std::string kDemandRows =
    "UPDATE fpdetail fp JOIN feedp f ON f.pastureid = fp.pastureid AND f.barid = fp.barid "
    "SET fp.ccountradio = f.ratio, fp.cowcount = f.ccount, fp.weight = " +
    plans::DemandWeightSql("f", "fp") +
    ", fp.ptsrate = f.supplyweight / NULLIF(f.feedweight, 0) WHERE fp.pastureid = ? AND fp.barid = ?";

const std::string kCarryIntoLines = "CALL updateLPPbyFPChange(?, ?)";

// The ids of the farm's pens before the pull.
std::set<int64_t> KnownPens(db::Session& session, int64_t farm) {
    const db::Param p[] = {farm};
    db::RowSet rows = session.Query(kFarmPens, p);
    std::set<int64_t> pens;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (const db::Value& id = rows.Cell(r, "id"); !id.IsNull()) pens.insert(id.ToInt64().value_or(0));
    }
    return pens;
}

// The id of the row that the upsert of `name` meets, when one existed before the pull.
std::optional<int64_t> KnownPenOfName(db::Session& session, int64_t farm, const std::string& name,
                                      const std::set<int64_t>& known) {
    const db::Param p[] = {farm, name};
    db::RowSet rows = session.Query(kPenOfName, p);
    if (rows.size() == 0) return std::nullopt;
    int64_t found = rows.Cell(0, "id").ToInt64().value_or(0);
    if (!known.contains(found)) return std::nullopt;
    return found;
}

void WritePen(db::Session& session, int64_t farm, const FeedpData& pen) {
    int64_t id = boundary::NextSnowId();
    const db::Param bar[] = {id, farm, pen.penId, pen.penId, pen.modifiedAt, pen.penName, pen.penId, pen.modifiedAt};
    session.Run(kUpsertPen, bar);
    double ratio = PenRatio(pen.ccountRatio);
    const db::Param feedp[] = {id,           farm,  farm, pen.penName, pen.penName, pen.cowCount, ratio,
                               CountRatio(ratio, pen.cowCount), pen.penName, pen.cowCount, pen.cowCount};
    session.Run(kUpsertFeedp, feedp);
}

void RecomputeWeights(db::Session& session, int64_t farm, int64_t barid) {
    static const std::string penWeights = PenWeightsSql();
    const db::Param p[] = {farm, barid};
    session.Run(penWeights, p);
    session.Run(kDemandRows, p);
    const db::Param call[] = {barid, farm};
    session.Run(kCarryIntoLines, call);
}

}  // namespace

std::optional<std::string> GetDormBar(int64_t farm, const ClientOptions& client) {
    auto reply = FetchReply(kDormPath, client, DecodeFeedp);
    if (!reply) return std::nullopt;
    return InTransaction([&](db::Session& session) {
        const db::Param p[] = {farm};
        std::set<int64_t> known = KnownPens(session, farm);
        session.Run(kParkOutOfUse, p);
        session.Run(kParkInUse, p);
        logging::Info("GetDorm feedpData:", PenItemsJson(reply->data));
        for (const FeedpData& pen : reply->data) {
            std::optional<int64_t> before = KnownPenOfName(session, farm, pen.penName, known);
            WritePen(session, farm, pen);
            if (before) RecomputeWeights(session, farm, *before);
        }
        session.Run(kUnparkRest, p);
    });
}

}  // namespace synchro
