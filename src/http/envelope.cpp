/*
 * Writes the JSON envelopes as text, piece by piece, and stores them in a Reply through
 * ReplyContext. The status fills the "code" field, while the separate code argument picks the
 * message and ends up in the reply's own code. Send replaces what the reply held, then the calling
 * method records the code.
 */
#include "http/envelope.hpp"

#include <nlohmann/json.hpp>

#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"

namespace http {

namespace {

// Leaves the object open: the caller appends the remaining fields and the closing brace. Status
// 200 gives {"code":200 here.
void Head(std::string& out, int status) {
    out += "{\"code\":";
    core::json::AppendInt(out, status);
}

}  // namespace

std::string EnvelopeBody(int status, int code, const nlohmann::ordered_json& payload, KeyOrder payloadOrder) {
    std::string out;
    Head(out, status);
    out += ",\"data\":";
    core::json::Append(out, payload, payloadOrder);
    out += ",\"msg\":";
    core::json::AppendString(out, core::GetMsg(code));
    out += '}';
    return out;
}

// The payload is pasted in unchecked, so it must be exactly one complete JSON value; an empty view
// would leave "data" without a value.
std::string EnvelopeBodyRaw(int status, int code, std::string_view payloadJson) {
    std::string out;
    // With a three-digit status the fixed text takes 29 bytes, so 48 leaves 19 for the message; a
    // longer one just grows the string.
    out.reserve(payloadJson.size() + 48);
    Head(out, status);
    out += ",\"data\":";
    out += payloadJson;
    out += EnvelopeTailRaw(code);
    return out;
}

std::string EnvelopeHeadRaw(int status) {
    std::string out;
    Head(out, status);
    out += ",\"data\":";
    return out;
}

std::string EnvelopeTailRaw(int code) {
    std::string out = ",\"msg\":";
    core::json::AppendString(out, core::GetMsg(code));
    out += '}';
    return out;
}

std::string EqEnvelopeBody(int status, int code, int errorNo, const nlohmann::ordered_json& payload,
                           KeyOrder payloadOrder) {
    std::string out;
    Head(out, status);
    out += ",\"errorNo\":";
    core::json::AppendInt(out, errorNo);
    out += ",\"message\":";
    core::json::AppendString(out, core::GetMsg(code));
    out += ",\"results\":";
    core::json::Append(out, payload, payloadOrder);
    out += ",\"success\":1}";
    return out;
}

ReplyContext::ReplyContext(http::Context& c) : reply_(c.reply()) {}

void ReplyContext::Send(int status, std::string body) {
    reply_.status = status;
    reply_.contentType = std::string(core::json::kContentType);
    reply_.body = std::move(body);
    // Drops a file set earlier, so that the reply carries the new body alone.
    reply_.file.reset();
    reply_.written = true;
}

// The nullptr converts to a JSON null, which selects the payload overload.
void ReplyContext::Response(int status, int code) { Response(status, code, nullptr); }

void ReplyContext::Response(int status, int code, const nlohmann::ordered_json& payload, KeyOrder payloadOrder) {
    Send(status, EnvelopeBody(status, code, payload, payloadOrder));
    reply_.code = code;
}

void ReplyContext::ResponseRaw(int status, int code, std::string_view payloadJson) {
    Send(status, EnvelopeBodyRaw(status, code, payloadJson));
    reply_.code = code;
}

void ReplyContext::ResponseEq(int status, int code, int errorNo, const nlohmann::ordered_json& payload,
                              KeyOrder payloadOrder) {
    Send(status, EqEnvelopeBody(status, code, errorNo, payload, payloadOrder));
    reply_.code = code;
}

void MarkErrors(const std::vector<ValidationError>& errors) {
    for (const auto& err : errors) logging::Info(err.Key, err.Message);
}

}  // namespace http
