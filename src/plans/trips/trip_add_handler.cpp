#include "plans/trips/trip_add_handler.hpp"

#include <optional>
#include <string>

#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/farm_lock.hpp"
#include "plans/request_numbers.hpp"
#include "plans/trip_id.hpp"
#include "plans/trips/trip_edit_records.hpp"

namespace plans {

namespace {

using Json = record_json::Json;

// How long an add waits for another add to the same farm and shift.
constexpr int kSortLockSeconds = 10;

constexpr const char* kNoShift = " 班次错误 times = 0  ！！！";

struct Labels {
    const char* decode;
    const char* sort;
    const char* insert;
};

// The record under the body's "parammaps": its value, or the JSON in its text
// when it is a string. Nothing when the key is missing or the record does not fit.
template <class Rec>
std::optional<Rec> DecodeRecord(const std::string& body, const RecordDecoder<Rec>& decoder, std::string& error) {
    auto doc = record_json::ParseBody(body);
    if (!doc || !doc->is_object() || !doc->contains("parammaps")) {
        error = "parammaps is missing";
        return std::nullopt;
    }
    const Json& value = (*doc)["parammaps"];
    std::optional<Json> parsed;
    if (value.is_string()) {
        parsed = record_json::ParseBody(value.get<std::string>());
        if (!parsed) {
            error = "parammaps is not JSON";
            return std::nullopt;
        }
    }
    Rec rec{};
    if (!decoder.Decode(parsed ? *parsed : value, rec)) {
        error = "parammaps is not a trip record";
        return std::nullopt;
    }
    return rec;
}

// The ids of the record as the numbers they are bound as.
struct TripIds {
    int64_t tmrid = 0;
    int64_t ftid = 0;
    int64_t farm = 0;
};

std::optional<TripIds> IdsOf(const ReqAddLpplan& r) {
    auto tmrid = RequestInteger(r.Tmrid);
    auto ftid = RequestInteger(r.Ftid);
    auto farm = RequestInteger(r.Pastureid);
    if (!tmrid || !ftid || !farm) return std::nullopt;
    return TripIds{*tmrid, *ftid, *farm};
}

// The next sort of the shift, the largest + 1 (1 for an empty shift or a value that is no whole number).
int64_t NextSort(db::Session& session, const ReqAddLpplan& r, const TripIds& ids) {
    const db::Param p[] = {ids.farm, r.Times};
    db::RowSet rows = session.Query("SELECT max(sort) AS sort FROM lpplan WHERE pastureid = ? AND times = ?", p);
    std::optional<int64_t> largest = rows.empty() ? std::nullopt : rows.Cell(0, "sort").ToInt64();
    return largest.value_or(0) + 1;
}

// The per-date number: the count of the date's trips in the shift + 1.
int64_t NextSort(db::Session& session, const ReqAddLpplanDay& r, const TripIds& ids) {
    const db::Param p[] = {ids.farm, r.Date, r.Times};
    db::RowSet rows =
        session.Query("SELECT COUNT(*) AS n FROM lpplandate WHERE pastureid = ? AND date = ? AND times = ?", p);
    return rows.Cell(0, "n").As<int64_t>(0) + 1;
}

db::Params InsertParams(const ReqAddLpplan& r, int64_t id, const TripIds& ids) {
    return {id,       ids.tmrid,     r.TmrName,   r.Sort,     r.Sel,     r.Times,   r.Ftname,
            ids.ftid, r.Maxweight,   r.Sumcowcount, ids.farm, r.Display, r.Issplit, r.BeginTime};
}

constexpr const char* kColumns =
    "id, tmrid, tmrname, sort, sel, times, ftname, ftid, maxweight, sumcowcount, pastureid, display, issplit, "
    "begintime";

void Insert(db::Session& session, const ReqAddLpplan& r, int64_t id, const TripIds& ids) {
    std::string sql = "INSERT INTO lpplan (";
    sql += kColumns;
    sql += ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    session.Run(sql, InsertParams(r, id, ids));
}

void Insert(db::Session& session, const ReqAddLpplanDay& r, int64_t id, const TripIds& ids) {
    std::string sql = "INSERT INTO lpplandate (";
    sql += kColumns;
    sql += ", date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    db::Params p = InsertParams(r, id, ids);
    p.emplace_back(r.Date);
    session.Run(sql, p);
}

template <class Rec>
void Add(http::Context& c, const RecordDecoder<Rec>& decoder, const Labels& labels, std::string_view lockPurpose) {
    boundary::Handle(c, [&](boundary::Request& rq) {
        std::string error;
        std::optional<Rec> rec = DecodeRecord(rq.context().Body(), decoder, error);
        if (!rec) rq.Fail(labels.decode, error);
        if (rec->Times == 0) {
            // The console line names the step only; the reply says what is wrong.
            core::ConsoleError(labels.decode, "");
            return rq.Answer(400, core::INVALID_PARAMS, kNoShift);
        }
        // Ids are bound as numbers, so a text that is none is refused before anything runs.
        std::optional<TripIds> ids = IdsOf(*rec);
        if (!ids) rq.Fail(labels.decode, "Tmrid, Ftid and Pastureid must be whole numbers");

        int64_t id = NewTripId(labels.decode);
        rec->Id = std::to_string(id);
        {
            // Two adds to one shift draw their numbers one after the other.
            std::string purpose(lockPurpose);
            purpose += std::to_string(rec->Times);
            std::optional<FarmLock> lock;
            rq.Step(labels.sort, [&] {
                lock.emplace(rq.Session(), purpose, ids->farm, kSortLockSeconds);
                rec->Sort = NextSort(rq.Session(), *rec, *ids);
            });
            rq.Step(labels.insert, [&] { Insert(rq.Session(), *rec, id, *ids); });
        }
        rq.Answer(200, core::SUCCESS, RecordJson(*rec), http::KeyOrder::Inserted);
    });
}

}  // namespace

void AddLpplan(http::Context& c) {
    static const Labels labels{"AddLpplan-error-1: ", "AddLpplan-error-2: ", "AddLpplan-error-3: "};
    Add(c, ReqAddLpplanDecoder(), labels, kTripSortLock);
}

void AddLpplanDay(http::Context& c) {
    static const Labels labels{"AddLpplanDay-error-1: ", "AddLpplanDay-error-2: ", "AddLpplanDay-error-3: "};
    Add(c, ReqAddLpplanDayDecoder(), labels, "daytripsort.");
}

}  // namespace plans
