#include "synchro/record_push.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <map>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/failure.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/metrics.hpp"
#include "core/setting.hpp"
#include "db/session.hpp"
#include "db/unit_of_work.hpp"
#include "synchro/hoxel_client.hpp"
#include "synchro/reply_records.hpp"

namespace synchro {

namespace {

// The fixed farm number the service knows this installation by.
constexpr int kFarmNumber = 4090;

// The installation's farm: the default of velquora.recweight.pastureid as the
// catalogue reports it (MariaDB quotes a text default and reports a missing
// one as the text NULL).
const std::string kFarm =
    "(SELECT NULLIF(TRIM(BOTH '\\'' FROM c.column_default), 'NULL') FROM information_schema.COLUMNS c "
    "WHERE c.table_schema = 'velquora' AND c.table_name = 'recweight' AND c.column_name = 'pastureid')";

const std::string kWindow = "dp.mydate IN (CURDATE(), CURDATE() - INTERVAL 1 DAY) AND dp.pastureid = " + kFarm;
const std::string kRecordId = "CAST(dp.pid + UNIX_TIMESTAMP(dp.mydate) AS CHAR)";

// Loading: a trip and date wait until every plan row of type 1 is completed.
const std::string kLoadingConditions =
    kWindow +
    " AND dp.isuse = 0 AND EXISTS (SELECT 1 FROM downloadplandtl1 x WHERE x.pid = dp.id AND x.pastureid = "
    "dp.pastureid AND x.type = 0) AND NOT EXISTS (SELECT 1 FROM downloadedplan o WHERE o.pastureid = "
    "dp.pastureid AND o.mydate = dp.mydate AND o.pid = dp.pid AND o.lpplantype = 1 AND o.iscompleted = 0)";

// Grouped by trip and date, so that the marked trip and date are exactly
// those of the record.
const std::string kLoadingRecords =
    "SELECT " + kRecordId +
    " AS id, dp.pid AS did, MIN(dp.projname) AS projName, DATE_FORMAT(dp.mydate, '%Y-%m-%d') AS mydate "
    "FROM downloadedplan dp WHERE " +
    kLoadingConditions + " GROUP BY dp.pid, dp.mydate ORDER BY dp.mydate, dp.pid";

// One line per record and feed name (a trip pending on two days keeps its
// lines in both records); the values of the group are picked with MIN/MAX.
const std::string kLoadingLines =
    "SELECT " + kRecordId +
    " AS rid, CAST(MIN(dp.sort) AS CHAR) AS tmrNo, CAST(MIN(dp.times) AS CHAR) AS times, "
    "DATE_FORMAT(dp.mydate, '%Y-%m-%d') AS loadDate, MIN(ft.backup1) AS ftId, MIN(dp.templetname) AS ftName, "
    "MIN(f.backup1) AS fId, d1.fname AS fName, MIN(fc.fcname) AS feedclassName, CAST(MIN(d1.sort) AS CHAR) AS sort, "
    "CAST(MIN(d1.feedallowratio) AS CHAR) AS allowableError, "
    "CAST(CAST(IFNULL(MIN(d1.lweight), 0) AS DECIMAL(20, 2)) AS CHAR) AS expWeight, "
    "CAST(CAST(IFNULL(MIN(d1.actualweightminus), 0) AS DECIMAL(20, 2)) AS CHAR) AS actualWeight, "
    "CAST(ROUND(MIN(dp.lweight), 2) AS CHAR) AS lWeight, "
    "DATE_FORMAT(MAX(d1.intime), '%Y-%m-%d %H:%i:%s') AS endTime, MIN(dp.tmrtname) AS tName, '' AS dName "
    "FROM downloadedplan dp "
    "JOIN downloadplandtl1 d1 ON d1.pid = dp.id AND d1.pastureid = dp.pastureid AND d1.type = 0 "
    "LEFT JOIN feed f ON f.id = d1.fid AND f.pastureid = dp.pastureid "
    "LEFT JOIN feedtemplet ft ON ft.id = dp.tempid AND ft.pastureid = dp.pastureid "
    "LEFT JOIN feedclass fc ON fc.id = f.fclassid AND fc.pastureid = dp.pastureid WHERE " +
    kLoadingConditions + " GROUP BY dp.pid, dp.mydate, d1.fname ORDER BY dp.mydate, dp.pid, MIN(d1.sort), d1.fname";

// Feeding: every plan row of the trip and date completed.
const std::string kFeedingRecords =
    "SELECT " + kRecordId +
    " AS id, dp.pid AS did, dp.projname AS projName, DATE_FORMAT(dp.mydate, '%Y-%m-%d') AS mydate "
    "FROM downloadedplan dp WHERE " +
    kWindow +
    " AND dp.iscompleted = 1 AND dp.isuse2 = 0 AND EXISTS (SELECT 1 FROM downloadplandtl2 x WHERE x.pid = dp.id "
    "AND x.pastureid = dp.pastureid AND x.type = 0) AND NOT EXISTS (SELECT 1 FROM downloadedplan o WHERE "
    "o.pastureid = dp.pastureid AND o.mydate = dp.mydate AND o.pid = dp.pid AND o.iscompleted = 0) "
    "ORDER BY dp.mydate, dp.pid, dp.id";

const std::string kFeedingLines =
    "SELECT " + kRecordId +
    " AS rid, CAST(dp.sort AS CHAR) AS tmrNo, CAST(dp.times AS CHAR) AS times, "
    "DATE_FORMAT(dp.mydate, '%Y-%m-%d') AS dropDate, b.bcode AS penId, d2.fname AS penName, "
    "(SELECT CAST(MIN(fd.ccount) AS CHAR) FROM feedpdate fd WHERE fd.pastureid = dp.pastureid AND fd.barid = "
    "d2.fbarid AND fd.date = d2.date) AS cowCount, CAST(d2.sort AS CHAR) AS sort, dp.templetname AS ftName, "
    "ft.backup1 AS ftId, CAST(IFNULL(d2.lweight, 0) AS CHAR) AS expWeight, "
    "CAST(GREATEST(IFNULL(d2.actualweightminus, 0), 0) AS CHAR) AS actualWeight, "
    "DATE_FORMAT(d2.intime, '%Y-%m-%d %H:%i:%s') AS endTime, dp.tmrtname AS tName, '' AS dName "
    "FROM downloadedplan dp "
    "JOIN downloadplandtl2 d2 ON d2.pid = dp.id AND d2.pastureid = dp.pastureid AND d2.type = 0 "
    "LEFT JOIN bar b ON b.id = d2.fbarid AND b.pastureid = dp.pastureid "
    "LEFT JOIN feedtemplet ft ON ft.id = dp.tempid AND ft.pastureid = dp.pastureid WHERE " +
    kWindow + " AND dp.iscompleted = 1 AND dp.isuse2 = 0 ORDER BY dp.mydate, dp.pid, dp.id, d2.sort, d2.id";

const std::string kMarkLoading = "UPDATE downloadedplan SET isuse = 1 WHERE pastureid = " + kFarm +
                                 " AND pid = ? AND mydate = ?";
const std::string kMarkFeeding = "UPDATE downloadedplan SET isuse2 = 1 WHERE pastureid = " + kFarm +
                                 " AND pid = ? AND mydate = ?";

struct PushKind {
    bool loading;
    const std::string& records;
    const std::string& lines;
    const std::string& mark;
    std::string_view path;
    const char* refusedLine;
    std::vector<std::string_view> numbers;
};

// Marks one accepted record in a transaction of its own, so that no row lock
// outlives the mark and a mark once made survives whatever follows. A mark
// that fails, at its commit too, is one failed mark.
void Mark(const PushKind& kind, const db::RowSet& records, size_t r) {
    auto failure = core::FailureText([&] {
        db::Session session(boundary::SharedEngine());
        db::Unit tx(session);
        const db::Param p[] = {records.Cell(r, "did").ToText(), records.Cell(r, "mydate").ToText()};
        session.Run(kind.mark, p);
        tx.Commit();
    });
    if (failure) logging::Error("update downloadedplan err:", *failure);
}

void Push(const PushKind& kind) {
    db::RowSet records;
    db::RowSet lines;
    // Records and lines from one snapshot; the transaction ends before the
    // service is called, so the run holds nothing while it waits for answers.
    // Any failure sends nothing; only a failed record query is logged.
    enum class Step { Begin, Records, Lines } reached = Step::Begin;
    if (auto failure = db::PerformAside(boundary::SharedEngine(), db::Policy::AllOrNothing, [&](db::Session& session) {
            reached = Step::Records;
            records = session.Query(kind.records);
            reached = Step::Lines;
            lines = session.Query(kind.lines);
        })) {
        if (reached == Step::Records) logging::Error("tx.Begin 事务启动失败__error:", *failure);
        return;
    }
    // The lines of each record id, in the lines query's order.
    std::map<std::string, std::vector<size_t>> byRecord;
    for (size_t r = 0; r < lines.size(); ++r) byRecord[lines.Cell(r, "rid").ToText()].push_back(r);
    const std::string address = setting::ServerSetting.HOXELURL + std::string(kind.path);
    for (size_t r = 0; r < records.size(); ++r) {
        const std::string id = records.Cell(r, "id").ToText();
        db::RowSet own(lines.columns());
        for (size_t l : byRecord[id]) {
            auto row = lines.row(l);
            own.cells().insert(own.cells().end(), row.begin(), row.end());
        }
        const std::string json = PushRecordJson(id, records.Cell(r, "projName").ToText(), own, kind.numbers);
        const std::optional<std::string> failure = PostWithFormData("POST", address, {{"formData", json}});
        if (failure && !AlreadyHeld(kind.loading, failure)) {
            logging::Error(kind.refusedLine, *failure);
            metrics::PushFailed.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        metrics::PushSent.fetch_add(1, std::memory_order_relaxed);
        Mark(kind, records, r);
    }
}

}  // namespace

std::string PushRecordJson(const std::string& id, const std::string& projName, const db::RowSet& lines,
                           const std::vector<std::string_view>& numbers) {
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    const auto& columns = lines.columns();
    for (size_t r = 0; r < lines.size(); ++r) {
        nlohmann::ordered_json line = nlohmann::ordered_json::object();
        for (size_t c = 0; c < lines.width(); ++c) {
            const std::string& name = columns->list[c].name;
            if (name == "rid") continue;
            const db::Value& v = lines.at(r, c);
            // A number column that reads as no number is sent as 0.
            if (std::find(numbers.begin(), numbers.end(), name) != numbers.end())
                line[name] = v.As<double>(0.0);
            else if (v.IsNull())
                line[name] = nullptr;
            else
                line[name] = v.ToText();
        }
        data.push_back(std::move(line));
    }
    nlohmann::ordered_json record = {{"farmId", kFarmNumber}, {"id", id}, {"projName", projName}, {"data", data}};
    return core::json::Write(record, core::json::KeyOrder::Sorted);
}

bool AlreadyHeld(bool loading, const std::optional<std::string>& failure) {
    return !failure || (loading && failure->find("ID已存在") != std::string::npos);
}

void AddOtherDevice() {
    Push({true, kLoadingRecords, kLoadingLines, kMarkLoading, kAddOtherDevicePath, "AddOtherDevice err:",
          {"expWeight", "actualWeight", "lWeight"}});
}

void AddOtherDeviceFeeding() {
    Push({false, kFeedingRecords, kFeedingLines, kMarkFeeding, kAddOtherDeviceFeedingPath,
          "AddOtherDeviceFeeding err:", {"expWeight", "actualWeight"}});
}

void PostTmrData() {
    metrics::PushLastRun.store(static_cast<std::int64_t>(std::time(nullptr)), std::memory_order_relaxed);
    try {
        auto failure = core::FailureText([] {
            AddOtherDevice();
            AddOtherDeviceFeeding();
        });
        if (failure) logging::Error("panic recover err ", *failure);
    } catch (...) {
        logging::Error("panic recover err ", "unknown fault");
    }
}

}  // namespace synchro
