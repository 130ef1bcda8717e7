#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_writer.hpp"
#include "http/reply.hpp"

namespace http {
class Context;
}

namespace http {

using core::json::KeyOrder;

// {"code": status, "data": payload, "msg": GetMsg(code)}.
std::string EnvelopeBody(int status, int code, const nlohmann::ordered_json& payload,
                         KeyOrder payloadOrder = KeyOrder::Sorted);
// The same envelope around a payload already written as JSON text (streamed rows).
std::string EnvelopeBodyRaw(int status, int code, std::string_view payloadJson);
// The same in two parts, for a payload written between them a piece at a time:
// {"code": status, "data":   and   , "msg": GetMsg(code)}
std::string EnvelopeHeadRaw(int status);
std::string EnvelopeTailRaw(int code);
// {"code", "errorNo", "message", "results", "success": 1} of the form endpoints.
std::string EqEnvelopeBody(int status, int code, int errorNo, const nlohmann::ordered_json& payload,
                           KeyOrder payloadOrder = KeyOrder::Sorted);

// The reply wrapper a handler makes at its start and answers through.
class ReplyContext {
public:
    explicit ReplyContext(http::Reply& reply) : reply_(reply) {}
    explicit ReplyContext(http::Context& c);

    // Without a payload: "data" is null.
    void Response(int status, int code);
    void Response(int status, int code, const nlohmann::ordered_json& payload,
                  KeyOrder payloadOrder = KeyOrder::Sorted);
    void ResponseRaw(int status, int code, std::string_view payloadJson);
    void ResponseEq(int status, int code, int errorNo, const nlohmann::ordered_json& payload,
                    KeyOrder payloadOrder = KeyOrder::Sorted);

private:
    void Send(int status, std::string body);
    http::Reply& reply_;
};

struct ValidationError {
    std::string Key;
    std::string Message;
};

// One INFO line per error: its key and its message.
void MarkErrors(const std::vector<ValidationError>& errors);

}  // namespace http
