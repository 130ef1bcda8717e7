/*
 * Guards the statement names that may run in a route group without the token check. OpenGroup's
 * middleware marks the request before the later handlers run, and RefuseClosedStatement reads that
 * mark, looks the name up in the server setting and writes the refusal itself. The mark has to be
 * set first: a request that never passed the middleware counts as not open, and no name is refused
 * on it.
 */
#include "http/open_sql.hpp"

#include <nlohmann/json.hpp>

#include "core/reply_codes.hpp"
#include "core/setting.hpp"
#include "http/envelope.hpp"

namespace http {

Handler OpenGroup() {
    return [](Context& c) {
        // The mark must precede Next(), because Next() runs the handlers behind this one and they
        // test it through RefuseClosedStatement.
        c.MarkOpenGroup();
        c.Next();
    };
}

bool IsOpenStatement(const std::vector<std::string>& openNames, std::string_view name) {
    // A linear scan with a case-sensitive comparison of the whole name: with "getCows" listed,
    // "getcows" and "getCows2" both fail. An empty list opens nothing.
    for (const auto& open : openNames) {
        if (open == name) return true;
    }
    return false;
}

bool RefuseClosedStatement(Context& c, std::string_view name) {
    // The group test comes first, so the list is consulted only for marked requests; elsewhere
    // every name passes here. False means nothing was written to the reply and the caller goes on.
    if (!c.InOpenGroup() || IsOpenStatement(setting::ServerSetting.OpenSqlNames, name)) return false;
    std::string payload = "statement not open: ";
    payload += name;
    // The reply is already written here, so a caller that went on after true would answer a second
    // time.
    http::ReplyContext(c).Response(403, core::ERROR, payload);
    return true;
}

}  // namespace http
