#include "plans/autogeneration_handler.hpp"

#include <exception>
#include <string>

#include "api/json_body.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "plans/plan_generation.hpp"
#include "plans/request_numbers.hpp"

namespace plans {

void Autogeneration(http::Context& c) {
    app::ReplyContext reply(c);
    std::string text = c.Body();
    api::JsonBody body{std::string_view(text)};
    std::string pastureid = body.Text("pastureid");
    int64_t type = body.Int("type");
    // The farm is bound as a number; a text that is none is refused here
    // rather than left to the server's casts.
    // A missing or blank farm names no farm: it is refused like a text that is no number.
    bool blank = pastureid.find_first_not_of(" \t\r\n") == std::string::npos;
    std::optional<int64_t> farm = blank ? std::nullopt : RequestInteger(pastureid);
    if (!farm) {
        core::ConsoleError("Autogeneration-error", "pastureid is not a whole number: " + pastureid);
        return reply.Response(200, e::ERROR, false);
    }
    bool ok = false;
    try {
        db::Session session(*restful::Engine);
        ok = GeneratePlan(session, *farm, type);
    } catch (const std::exception& err) {
        core::ConsoleError("Autogeneration-error", err.what());
    }
    if (ok) return reply.Response(200, e::SUCCESS, true);
    reply.Response(200, e::ERROR, false);
}

}  // namespace plans
