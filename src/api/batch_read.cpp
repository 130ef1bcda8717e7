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
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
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

std::string Entry(http::Context& c, const JsonBody& item, const std::string& name, const std::string& user) {
    logging::Info("GetDataByNames", c.ValuesText(), name, c.RemoteAddr());
    // Each read is answered in its own entry: a failed one does not stop the batch.
    std::string entry;
    auto failure = core::FailureText([&] {
        restful::NamedSql found = restful::GetSqlByNameDB(name);
        if (found.sql.empty()) {
            entry = FailureEntry("sql没找到");
            return;
        }
        int64_t offset = item.Int("offset");
        int64_t pagecount = item.Int("pagecount");
        std::string returntype = item.Text("returntype");
        db::Params params = ParamsOf(item, found.params, user);
        entry = getDataBySql(found.sql, offset, pagecount, returntype, params).Json();
    });
    if (failure) {
        logging::Error("GetDataByNames  err: ", *failure);
        return FailureEntry(*failure);
    }
    return entry;
}

}  // namespace

void GetDataByNames(http::Context& c) {
    Handle(c, [&](Request& rq) {
        const JsonBody& body = rq.Body();
        // Keys in byte order, as the writer orders every map.
        std::map<std::string, std::string> entries;
        if (body.value().is_array()) {
            std::string user = UserName(c);
            for (const auto& element : body.value()) {
                JsonBody item(element);
                std::string name = item.Text("name");
                entries[name] = Entry(c, item, name, user);
            }
        }
        std::string payload = "{";
        for (const auto& [name, entry] : entries) {
            if (payload.size() > 1) payload += ',';
            core::json::AppendString(payload, name);
            payload += ':';
            payload += entry;
        }
        payload += '}';
        rq.AnswerRaw(200, core::SUCCESS, payload);
    });
}

}  // namespace api
