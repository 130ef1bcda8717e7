/*
 * Brings a farm's stored pens in line with a fetched list, in one transaction. GetDormBar notes
 * the pens already stored, parks their enable marks, upserts each sent pen into bar and feedp,
 * recomputes the weights of those known before, then clears the remaining parking marks. An
 * exception on the way reaches InTransaction and the session rolls back, so the temporary value 2
 * is not committed.
 */
#include "sync/pen_pull.hpp"

#include <map>

#include "api/param_rule.hpp"
#include "core/logging.hpp"
#include "db/session.hpp"
#include "plans/pen_weight.hpp"
#include "sync/pull_frame.hpp"
#include "sync/pull_rules.hpp"
#include "sync/reply_records.hpp"

namespace synchro {

namespace {

const std::string kFarmPens = "SELECT id, bname, IFNULL(backup2, '-1') AS backup2 FROM bar WHERE pastureid = ?";

// Enable 2 marks, inside the pull's transaction only, the pens that were out of use.
const std::string kParkOutOfUse = "UPDATE bar SET enable = 2 WHERE pastureid = ? AND enable = 0";
// Must follow kParkOutOfUse, or pens in use would turn 0 and then 2 as well. A pen sent once goes
// 1, 0, 1 when it was in use and 0, 2, 0 when it was not; an unsent one ends at 0 either way.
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

// Reads the feedweight that the statement of PenWeightsSql sets, so it runs after it. NULLIF makes
// ptsrate NULL for a zero feedweight.
const std::string kDemandRows =
    "UPDATE fpdetail fp JOIN feedp f ON f.pastureid = fp.pastureid AND f.barid = fp.barid "
    "SET fp.ccountradio = f.ratio, fp.cowcount = f.ccount, fp.weight = " +
    plans::DemandWeightSql("f", "fp") +
    ", fp.ptsrate = f.supplyweight / NULLIF(f.feedweight, 0) WHERE fp.pastureid = ? AND fp.barid = ?";

const std::string kCarryIntoLines = "CALL updateLPPbyFPChange(?, ?)";

// The farm's pens before the pull: name to id.
std::map<std::string, int64_t> KnownPens(db::Session& session, int64_t farm) {
    const db::Param p[] = {farm};
    db::RowSet rows = session.Query(kFarmPens, p);
    std::map<std::string, int64_t> pens;
    for (size_t r = 0; r < rows.size(); ++r) {
        const db::Value* name = rows.Get(r, "bname");
        const db::Value* id = rows.Get(r, "id");
        pens[name ? name->ToText() : std::string()] = id ? id->ToInt64().value_or(0) : 0;
    }
    return pens;
}

void WritePen(db::Session& session, int64_t farm, const FeedpData& pen) {
    // One new id serves both inserts. A bar row that already exists keeps its own id, which is why
    // kUpsertFeedp looks barid up by name.
    int64_t id = api::NextSnowId();
    const db::Param bar[] = {id, farm, pen.penId, pen.penId, pen.modifiedAt, pen.penName, pen.penId, pen.modifiedAt};
    session.Run(kUpsertPen, bar);
    double ratio = PenRatio(pen.ccountRatio);
    // The last three values serve the update branch: with a stored ratio of 90 and 50 cows,
    // ccountratio becomes 45, whatever ratio was sent.
    const db::Param feedp[] = {id,           farm,  farm, pen.penName, pen.penName, pen.cowCount, ratio,
                               CountRatio(ratio, pen.cowCount), pen.penName, pen.cowCount, pen.cowCount};
    session.Run(kUpsertFeedp, feedp);
}

void RecomputeWeights(db::Session& session, int64_t farm, int64_t barid) {
    static const std::string penWeights = PenWeightsSql();
    const db::Param p[] = {farm, barid};
    session.Run(penWeights, p);
    session.Run(kDemandRows, p);
    // The procedure takes the pen first and the farm second, the reverse of the statements above.
    const db::Param call[] = {barid, farm};
    session.Run(kCarryIntoLines, call);
}

}  // namespace

std::optional<std::string> GetDormBar(int64_t farm, const ClientOptions& client) {
    // Fetched before the transaction opens, so no transaction waits on the network.
    auto reply = FetchReply(kDormPath, client, DecodeFeedp);
    if (!reply) return std::nullopt;
    return InTransaction([&](db::Session& session) {
        const db::Param p[] = {farm};
        // Read before the upserts, so a pen first stored by this pull is not in the map and gets
        // no recomputation.
        std::map<std::string, int64_t> known = KnownPens(session, farm);
        session.Run(kParkOutOfUse, p);
        session.Run(kParkInUse, p);
        logging::Info("GetDorm feedpData:", PenItemsJson(reply->data));
        for (const FeedpData& pen : reply->data) {
            WritePen(session, farm, pen);
            if (auto it = known.find(pen.penName); it != known.end()) RecomputeWeights(session, farm, it->second);
        }
        session.Run(kUnparkRest, p);
    });
}

}  // namespace synchro
