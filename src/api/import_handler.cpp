/*
 * Imports one sheet of an uploaded workbook and reports how many rows went in and which failed.
 * Control runs from the import slot through the form fields and the workbook to a loop that
 * builds, checks and imports each data row. A row that fails is collected with its message and the
 * loop goes on, so rows imported earlier stay in place.
 */
#include "api/import_handler.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "api/import_checks.hpp"
#include "api/import_rows.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/metrics.hpp"
#include "core/reply_codes.hpp"
#include "http/envelope.hpp"
#include "http/multipart.hpp"
#include "xlsx/xlsx_reader.hpp"

using boundary::Handle;
using boundary::ReplyError;
using boundary::Request;
using boundary::UserName;

namespace api {

namespace {

// Rows read per request, the header included.
constexpr size_t kMaxSheetRows = 10000;

}  // namespace

core::SlotGate& ImportWork() {
    // Built on the first call, once even with several threads, so all requests share the same
    // gate.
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
                // The next line uses `file`, so this relies on Fail not returning.
                if (!file) rq.Fail("", "http: no such file");
                return file->Bytes();
            });

            ImportRequest request;
            std::string names = c.FormValue("name");
            std::string sheetname = c.FormValue("sheetname");
            request.pastureid = c.FormValue("pastureid");
            // The order follows the fields of ImportColumns: required, dates, numbers. date1904
            // keeps its default until the workbook is open.
            ImportColumns columns{SplitColumnList(c.FormValue("requiredParams")),
                                  SplitColumnList(c.FormValue("dateParams")), SplitColumnList(c.FormValue("numParams"))};
            request.statements = SplitStatementNames(names);
            request.username = UserName(c);
            logging::Info("ImportExcel ", c.ValuesText(), c.RemoteAddr(), names);

            std::vector<xlsx::Row> rows;
            xlsx::Workbook workbook(std::move(bytes));
            // Must be set before the first CheckRow, which needs it to read day numbers.
            columns.date1904 = workbook.Date1904();
            // When no sheet comes back, `rows` stays empty and the answer has two zero counts and
            // an empty list.
            if (auto sheet = workbook.Rows(sheetname, kMaxSheetRows)) rows = std::move(*sheet);

            // Made an array at once, so that an import without failures answers [] and not null.
            nlohmann::ordered_json result = nlohmann::ordered_json::array();
            int64_t success = 0;
            int64_t errCount = 0;
            // Row 0 is the header, so the limit of 10000 leaves at most 9999 data rows.
            for (size_t r = 1; r < rows.size(); ++r) {
                nlohmann::json row = RowObject(rows[0], rows[r]);
                std::optional<std::string> failure = CheckRow(row, columns);
                // A row refused by the checks never reaches the database.
                if (!failure) failure = ImportRow(row, request);
                if (failure) {
                    // The row goes back as the checks left it, with any dates rewritten so far.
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
