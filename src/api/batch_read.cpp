#include "api/batch_read.hpp"

#include <exception>
#include <map>

#include <nlohmann/json.hpp>

#include "boundary/json_body.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/failure.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/memory_ceiling.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "http/spooled_reply.hpp"
#include "restful/statement_lookup.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::ParamsOf;
using boundary::Request;
using boundary::UserName;
using boundary::getDataBySql;

namespace api {

namespace {

std::string FailureEntry(const std::string& message) {
    return core::json::Write(nlohmann::ordered_json{{"code", 500}, {"message", message}});
}

// One entry's text, apart from the others until all are read (they leave in
// name order): in memory while small, else in a temporary file, so that a
// large read is never whole in memory.
http::SpooledReply Entry(http::Context& c, const JsonBody& item, const std::string& name, const std::string& user) {
    logging::Info("GetDataByNames", c.ValuesText(), name, c.RemoteAddr());
    // Each read is answered in its own entry: a failed one does not stop the batch.
    http::SpooledReply entry;
    std::exception_ptr busy;
    auto failure = core::FailureText([&] {
        restful::NamedSql found = restful::GetSqlByNameDB(name);
        if (found.sql.empty()) return entry.Write(FailureEntry("sql没找到"));
        int64_t offset = item.Int("offset");
        int64_t pagecount = item.Int("pagecount");
        std::string returntype = item.Text("returntype");
        db::Params params = ParamsOf(item, found.params, user);
        try {
            getDataBySql(found.sql, offset, pagecount, returntype, params, entry);
        } catch (const core::CeilingReached&) {
            busy = std::current_exception();
        }
    });
    // A read refused for its memory refuses the batch: busy, not failed.
    if (busy) std::rethrow_exception(busy);
    if (failure) {
        logging::Error("GetDataByNames  err: ", *failure);
        // What the read wrote before it failed is dropped with it.
        http::SpooledReply failed;
        failed.Write(FailureEntry(*failure));
        return failed;
    }
    return entry;
}

}  // namespace

void GetDataByNames(http::Context& c) {
    Handle(c, [&](Request& rq) {
        const JsonBody& body = rq.Body();
        // Keys in byte order, as the writer orders every map.
        std::map<std::string, http::SpooledReply> entries;
        if (body.value().is_array()) {
            std::string user = UserName(c);
            for (const auto& element : body.value()) {
                JsonBody item(element);
                std::string name = item.Text("name");
                entries.insert_or_assign(name, Entry(c, item, name, user));
            }
        }
        http::SpooledReply text;
        text.Write(http::EnvelopeHeadRaw(200));
        text.Write("{");
        bool first = true;
        for (const auto& [name, entry] : entries) {
            std::string key = first ? "" : ",";
            first = false;
            core::json::AppendString(key, name);
            key += ':';
            text.Write(key);
            entry.WriteTo(text);
        }
        text.Write("}");
        text.Write(http::EnvelopeTailRaw(core::SUCCESS));
        rq.AnswerWith([&] {
            text.AnswerInto(c.reply(), 200, core::json::kContentType);
            c.reply().code = core::SUCCESS;
        });
    });
}

}  // namespace api
