/*
 * Runs a stored statement, named by a form field, with the other fields as its parameters, and
 * answers either JSON or an xlsx download. The "page" field picks the path: "1" needs a page
 * number and size, "xlsx" builds a workbook, and other values go to the JSON query with both
 * numbers at 0. Bad paging input is refused before the statement is looked up.
 */
#include "api/form_query.hpp"

#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "api/form_fields.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "restful/statement_lookup.hpp"
#include "restful/xlsx_export.hpp"

using boundary::Handle;
using boundary::ParamNames;
using boundary::Request;
using boundary::UserName;
using boundary::getDataBySql;

namespace api {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

// A decimal integer: an optional sign and digits, nothing else.
std::optional<int64_t> DecimalInt(std::string_view s) {
    // from_chars reads a leading minus but not a plus, so one plus is dropped first: "+5" gives 5,
    // while "++5" is refused below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first non-digit, so "12a" would pass as 12 without the end check; ec
    // catches overflow and texts with no digits.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Fixed ASCII ranges, so the answer does not depend on the locale and no byte of a multi-byte
// UTF-8 character passes.
bool TokenChar(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' ||
           ch == '_' || ch == '-';
}

}  // namespace

// A name of token characters goes out unquoted. Any other, the empty one included, is sent twice:
// a quoted ASCII fallback and the percent-encoded UTF-8 form. "a b.xlsx" gives
// filename="a_b.xlsx"; filename*=UTF-8''a%20b.xlsx.
std::string AttachmentDisposition(std::string_view filename) {
    std::string out = "attachment; filename=";
    bool plain = !filename.empty();
    for (unsigned char ch : filename) plain = plain && TokenChar(ch);
    if (plain) {
        out += filename;
        return out;
    }
    out += '"';
    // The replacement is per byte, so a three-byte character becomes three underscores; quotes and
    // line breaks cannot reach the header either.
    for (unsigned char ch : filename) out += TokenChar(ch) ? static_cast<char>(ch) : '_';
    out += "\"; filename*=UTF-8''";
    static const char* const kHex = "0123456789ABCDEF";
    for (unsigned char ch : filename) {
        if (TokenChar(ch)) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            // High half first, then low: byte 0xE7 is written as %E7.
            out += kHex[ch >> 4];
            out += kHex[ch & 0x0F];
        }
    }
    return out;
}

void GetDataByNameForm(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            std::string page = FormField(c, "page");
            if (page.empty()) page.push_back('0');
            // The caller's name, whatever the client sent in this field.
            const std::string user = UserName(c);
            std::string name = FormField(c, "name");
            logging::Info("GetDataByNameForm ", c.ValuesText(), name);

            int64_t pageNum = 0;
            int64_t pageSize = 0;
            if (page == "1") {
                auto num = DecimalInt(FormField(c, "pageNum"));
                if (!num) return rq.AnswerEq(200, core::ERROR, 0, "页码不是整数");
                auto size = DecimalInt(FormField(c, "pageSize"));
                if (!size) return rq.AnswerEq(200, core::ERROR, 0, "每页行数不是整数");
                pageNum = *num;
                pageSize = *size;
            }

            auto found = restful::GetSqlByNameDB(name);
            // An unknown name is answered with the success code and a text, not as a failure.
            if (found.sql.empty()) return rq.AnswerEq(200, core::SUCCESS, 0, "后台没有数据接口");
            // Form fields outside a step: a malformed form is answered by the frame.
            db::Params params;
            for (const std::string& param : ParamNames(found.params)) {
                params.push_back(db::Named(param, param == "JwtUserName" ? user : FormField(c, param)));
            }
            if (page == "xlsx") {
                // The workbook is built before the download headers are set, so an error thrown by
                // the query leaves none of them on the reply.
                auto workbook = restful::QueryByXlsx(found.sql, params);
                std::string filename = name;
                filename += ".xlsx";
                return rq.AnswerWith([&] {
                    c.SetHeader("Content-Disposition", AttachmentDisposition(filename));
                    c.SetHeader("Content-Transfer-Encoding", "binary");
                    c.DataFile(200, kOctetStream, workbook.TakeFile(), workbook.size());
                });
            }
            auto payload = getDataBySql(found.sql, pageNum, pageSize, page, params).ToJson();
            rq.AnswerEq(200, core::SUCCESS, 0, payload);
        },
        ReplyFormFailure);
}

}  // namespace api
