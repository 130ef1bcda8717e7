#include "api/import_handler.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "api/import_checks.hpp"
#include "boundary/errmsg.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "core/ascii_case.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/metrics.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "db/unit_of_work.hpp"
#include "http/envelope.hpp"
#include "http/multipart.hpp"
#include "restful/statement_lookup.hpp"
#include "xlsx/xlsx_reader.hpp"

using boundary::Handle;
using boundary::ParamNames;
using boundary::ParamsByName;
using boundary::ReplyError;
using boundary::Request;
using boundary::Reserved;
using boundary::SharedEngine;
using boundary::UserName;
using boundary::geterrmsg;

namespace api {

namespace {

// Rows read per request, the header included.
constexpr size_t kMaxSheetRows = 10000;

bool ReservedHere(std::string_view name) {
    return core::EqualsNoCase(name, "jwt_username") || core::EqualsNoCase(name, "snowid") || core::EqualsNoCase(name, "pastureid");
}

struct ImportRequest {
    std::vector<std::string> statements;
    std::string pastureid;
    std::string username;
};

// One value per parameter name: the reserved names, the form's pastureid, and
// otherwise the row's value (a text, or the integer 0 of an emptied number).
db::Params RowParams(const std::string& list, const nlohmann::json& row, const ImportRequest& request) {
    auto valueOf = [&](const std::string& name) -> std::string {
        if (core::EqualsNoCase(name, "pastureid")) return request.pastureid;
        auto it = row.find(name);
        if (it == row.end() || it->is_null()) return {};
        return it->is_string() ? it->get<std::string>() : it->dump();
    };
    db::Params params = ParamsByName(list, valueOf, request.username, Reserved{true, true});
    std::vector<std::string> names = ParamNames(list);
    for (size_t i = 0; i < names.size() && i < params.size(); ++i) {
        if (ReservedHere(names[i])) continue;
        auto it = row.find(names[i]);
        if (it != row.end() && it->is_number_integer()) params[i].value = db::Value(it->get<int64_t>());
    }
    return params;
}

// The failure text of a statement's answer: its first row's msg, when that
// is not empty (a number counts by its text).
std::optional<std::string> AnswerMessage(const db::Result& result) {
    if (result.rows.empty()) return std::nullopt;
    std::string text = result.rows.Cell(0, "msg").ToText();
    if (text.empty()) return std::nullopt;
    return text;
}

// Runs the statements for one checked row in a transaction of its own. The
// error message when the row failed; everything is rolled back then.
std::optional<std::string> ImportRow(nlohmann::json& row, const ImportRequest& request) {
    // A failed row is answered in the result and the import goes on with the next.
    std::optional<std::string> failure = db::PerformAside(SharedEngine(), db::Policy::AllOrNothing, [&](db::Session& session) {
        for (const auto& name : request.statements) {
            restful::NamedSql named = restful::GetSqlByNameDB(name);
            db::Params params = RowParams(named.params, row, request);
            row["input"] = "";
            db::Result result = session.Run(named.sql, params);
            if (auto msg = AnswerMessage(result)) throw core::Error(*msg);
        }
    });
    if (failure) return geterrmsg(*failure);
    return std::nullopt;
}

}  // namespace

core::SlotGate& ImportWork() {
    static core::SlotGate gate(kImportSlots);
    return gate;
}

void ImportExcel(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            // A workbook costs far more memory than its bytes: a few at a time, the others refused at once.
            core::SlotGate::Pass turn = ImportWork().TryEnter();
            if (!turn) {
                metrics::CountRefusal(metrics::Budget::Imports);
                rq.Fail("", kImportsBusy);
            }
            // The form's first read: a malformed body is answered here like any failure.
            std::string bytes = rq.AnswerBadInput([&] {
                const http::UploadedFile* file = c.FormFile("file");
                if (!file) rq.Fail("", "http: no such file");
                return file->Bytes();
            });

            ImportRequest request;
            std::string names = c.FormValue("name");
            std::string sheetname = c.FormValue("sheetname");
            request.pastureid = c.FormValue("pastureid");
            ImportColumns columns{SplitColumnList(c.FormValue("requiredParams")),
                                  SplitColumnList(c.FormValue("dateParams")), SplitColumnList(c.FormValue("numParams"))};
            request.statements = SplitStatementNames(names);
            request.username = UserName(c);
            logging::Info("ImportExcel ", c.ValuesText(), c.RemoteAddr(), names);

            std::vector<xlsx::Row> rows;
            xlsx::Workbook workbook(std::move(bytes));
            columns.date1904 = workbook.Date1904();
            if (auto sheet = workbook.Rows(sheetname, kMaxSheetRows)) rows = std::move(*sheet);

            nlohmann::ordered_json result = nlohmann::ordered_json::array();
            int64_t success = 0;
            int64_t errCount = 0;
            for (size_t r = 1; r < rows.size(); ++r) {
                nlohmann::json row = RowObject(rows[0], rows[r]);
                std::optional<std::string> failure = CheckRow(row, columns);
                if (!failure) failure = ImportRow(row, request);
                if (failure) {
                    row["error_msg"] = *failure;
                    result.push_back(nlohmann::ordered_json(row));
                    ++errCount;
                } else {
                    ++success;
                }
            }
            nlohmann::ordered_json payload;
            payload["err_count"] = errCount;
            payload["result"] = std::move(result);
            payload["success"] = success;
            rq.Answer(200, core::SUCCESS, payload);
        },
        ReplyError);
}

}  // namespace api
