/*
 * Takes formulas from the outside service and rewrites the changed ones in the database. The reply
 * is fetched first, so this pull holds no transaction open during the network wait; the writes
 * then share one InTransaction call. A changed formula has its header upserted and read back for
 * its id, its old lines held in memory, then deleted and replaced by those of the reply. The old
 * lines must be read before the delete, because choosing a new line's autosecond looks at them.
 */
#include "synchro/formula_pull.hpp"

#include <vector>

#include "boundary/param_rule.hpp"
#include "db/session.hpp"
#include "synchro/pull_frame.hpp"
#include "synchro/pull_rules.hpp"
#include "synchro/reply_records.hpp"
#include "synchro/stored_versions.hpp"

namespace synchro {

namespace {

const std::string kStoredFormulas = "SELECT tname AS name, backup2 FROM feedtemplet WHERE pastureid = ?";

// A formula already stored keeps its id, backup1 and tname; just tcode and backup2 change. backup2
// receives modifiedAt, which kStoredFormulas reads on the next pull to tell whether the formula
// changed.
const std::string kUpsertFormula =
    "INSERT INTO feedtemplet (id, pastureid, ccid, tcode, backup1, backup2, tname, fttypeid, fttype) "
    "VALUES (?, ?, NULL, ?, ?, ?, ?, 1, '饲喂配方') ON DUPLICATE KEY UPDATE tcode = ?, backup2 = ?";

const std::string kFormula =
    "SELECT id, fttypeid FROM feedtemplet WHERE pastureid = ? AND tname = ? ORDER BY id LIMIT 1";

const std::string kStoredLines =
    "SELECT id, ftid, fname, fid, fweight, autosecond, autosecondname FROM ftdetail "
    "WHERE pastureid = ? AND ftid = ? ORDER BY id";

const std::string kDeleteLines = "DELETE FROM ftdetail WHERE pastureid = ? AND ftid = ?";

const std::string kAllowRatio = "UPDATE feed SET allowratio = ? WHERE pastureid = ? AND fname = ?";

// The feed is looked up by the outside id in backup1, not by name; the lowest id wins when several
// share it, and the subselect gives NULL when none has it.
const std::string kInsertLine =
    "INSERT INTO ftdetail (id, pastureid, ftid, fid, fname, fweight, sort, autosecond, autosecondname, feedgroup) "
    "VALUES (?, ?, ?, (SELECT f.id FROM feed f WHERE f.pastureid = ? AND f.backup1 = ? ORDER BY f.id LIMIT 1), "
    "?, ?, ?, ?, ?, ?)";

const std::string kRedistribute = "CALL updateFPbyFTChange(?, ?, ?)";

struct FormulaRow {
    int64_t id = 0;
    int64_t type = 0;
};

// The zeros of FormulaRow stay when no row has the name, or when a column is NULL or not a whole
// number.
FormulaRow FormulaOf(db::Session& session, int64_t farm, const std::string& name) {
    const db::Param p[] = {farm, name};
    db::RowSet rows = session.Query(kFormula, p);
    FormulaRow f;
    if (rows.empty()) return f;
    if (const db::Value& id = rows.Cell(0, "id"); !id.IsNull()) f.id = id.ToInt64().value_or(0);
    if (const db::Value& type = rows.Cell(0, "fttypeid"); !type.IsNull()) f.type = type.ToInt64().value_or(0);
    return f;
}

std::vector<StoredLine> StoredLines(db::Session& session, int64_t farm, int64_t formula) {
    const db::Param p[] = {farm, formula};
    db::RowSet rows = session.Query(kStoredLines, p);
    std::vector<StoredLine> lines;
    for (size_t r = 0; r < rows.size(); ++r) {
        StoredLine& l = lines.emplace_back();
        if (auto v = rows.Cell(r, "fname").Optional<std::string>()) l.fname = std::move(*v);
        if (auto v = rows.Cell(r, "autosecond").Optional<std::string>()) l.autosecond = std::move(*v);
    }
    return lines;
}

void WriteLine(db::Session& session, int64_t farm, const FormulaRow& formula, const FeedListData& line,
               const std::vector<StoredLine>& stored) {
    // An empty allowableError leaves the feed's stored allowratio as it is.
    if (!line.allowableError.empty()) {
        const db::Param p[] = {NumberOrZero(line.allowableError), farm, line.fName};
        session.Run(kAllowRatio, p);
    }
    std::string autosecond = ChosenAutosecond(line.autosecond, stored, line.fName);
    // Follows the placeholders of kInsertLine: farm and fId feed the subselect, autosecond goes in
    // as a number and as text, and the name fills both fname and feedgroup.
    const db::Param p[] = {boundary::NextSnowId(),
                           farm,
                           formula.id,
                           farm,
                           line.fId,
                           line.fName,
                           NumberOrZero(line.fodderWeight),
                           WholeOrZero(line.mixNo),
                           WholeOrZero(autosecond),
                           autosecond,
                           line.fName};
    session.Run(kInsertLine, p);
    const db::Param call[] = {formula.id, farm, formula.type};
    session.Run(kRedistribute, call);
}

void WriteFormula(db::Session& session, int64_t farm, const FeedTempletData& t) {
    const db::Param upsert[] = {boundary::NextSnowId(), farm, t.ftId, t.ftId, t.modifiedAt, t.ftName, t.ftId,
                                t.modifiedAt};
    session.Run(kUpsertFormula, upsert);
    // The id generated above is dropped when the formula already exists, so the real one is read
    // back by name.
    FormulaRow formula = FormulaOf(session, farm, t.ftName);
    std::vector<StoredLine> stored = StoredLines(session, farm, formula.id);
    const db::Param del[] = {farm, formula.id};
    session.Run(kDeleteLines, del);
    // An empty feedList leaves the formula without lines, and the redistribution, which WriteLine
    // calls, is then not run.
    for (const FeedListData& line : t.feedList) WriteLine(session, farm, formula, line, stored);
}

}  // namespace

std::optional<std::string> GetFormula(int64_t farm, const ClientOptions& client) {
    auto reply = FetchReply(kFormulaPath, client, DecodeFeedTemplet);
    if (!reply) return std::nullopt;
    return InTransaction([&](db::Session& session) {
        auto stored = StoredVersions(session, kStoredFormulas, farm);
        for (const FeedTempletData& t : reply->data) {
            if (Unchanged(stored, t.ftName, t.modifiedAt)) continue;
            WriteFormula(session, farm, t);
        }
    });
}

}  // namespace synchro
