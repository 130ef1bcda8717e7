/*
 * Sends requests to the outside service through libcurl and turns what comes back into a body or a
 * failure text. Both senders build their headers and go through Post, which takes a slot of the
 * shared gate, applies the time and size limits and reports the transport's outcome. Send_Message1
 * hands the reply body on unread, while PostWithFormData builds a multipart body and lets
 * PushRefusal judge the reply. The HTTP status is not looked at on either path.
 */
#include "synchro/hoxel_client.hpp"

#include <curl/curl.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <random>

#include <nlohmann/json.hpp>

#include "core/capped_reply.hpp"
#include "core/json_depth.hpp"
#include "core/json_parse.hpp"
#include "core/logging.hpp"
#include "core/metrics.hpp"
#include "synchro/console_out.hpp"

namespace synchro {

namespace {

// Held as a static inside Post, so the global set-up runs once, at the first call, and threads
// arriving meanwhile wait for it.
struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The body can hold part of a reply when rc is an error, so rc has to be checked before the body
// is used.
struct Outcome {
    CURLcode rc = CURLE_OK;
    std::string error;     // when rc is not CURLE_OK
    std::string body;       // what was read
};

Outcome Post(const std::string& method, const std::string& address, const std::string& body,
             const curl_slist* headers, const ClientOptions& options) {
    static CurlInit init;
    Outcome out;
    // A slow or hanging service holds a few workers at most; the rest of the server goes on.
    core::SlotGate::Pass pass = OutsideServiceCalls().TryEnter();
    // No request is made here; CURLE_AGAIN merely marks the outcome as failed for the callers,
    // which compare rc with CURLE_OK.
    if (!pass) {
        metrics::CountRefusal(metrics::Budget::OutsideCalls);
        out.rc = CURLE_AGAIN;
        out.error = std::string(kOutsideServiceBusy);
        return out;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        out.rc = CURLE_FAILED_INIT;
        out.error = "curl_easy_init failed";
        return out;
    }
    core::CappedReply sink;
    sink.cap = options.maxReplyBytes;
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    // libcurl keeps this pointer without copying, so body must live until the transfer ends. The
    // explicit size below lets a body with NUL bytes go out whole.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // POSTFIELDS has already made this a POST; the custom request changes just the verb, and the
    // body is still sent.
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, core::CollectCapped);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    out.rc = curl_easy_perform(h);
    // A write error alone does not say why the callback stopped; sink.over tells that the cap was
    // hit. With the default cap the text reads "reply larger than 16777216 bytes".
    if (out.rc == CURLE_WRITE_ERROR && sink.over) {
        out.error = "reply larger than " + std::to_string(sink.cap) + " bytes";
    } else if (out.rc != CURLE_OK) {
        // libcurl does not fill the buffer for every error, so the general text of the code stands
        // in when it is empty.
        out.error = errorText[0] ? errorText : curl_easy_strerror(out.rc);
    }
    out.body = std::move(sink.data);
    return out;
}

HeaderList Headers(std::initializer_list<std::string> lines) {
    HeaderList list(nullptr, curl_slist_free_all);
    for (const std::string& line : lines) {
        // The line's text is copied into the new node. On failure the call returns null and leaves
        // the list as it was, still owned by `list` and freed as the exception leaves.
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) throw std::bad_alloc();
        // The old head is now a node of the list that `next` heads (often `next`
        // itself): let go of it without freeing, then hold the new head.
        (void)list.release();
        list.reset(next);
    }
    return list;
}

// A method goes into the request line: only a token is sent.
bool IsToken(std::string_view method) {
    if (method.empty()) return false;
    for (unsigned char ch : method) {
        // The bounds refuse control characters, space, DEL and non-ASCII bytes; as unsigned char
        // the latter compare above 0x7f instead of negative. "GET /x" fails at its space.
        if (ch <= ' ' || ch >= 0x7f || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(ch)) !=
                                           std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Sixty hex digits stay under the 70 characters a multipart boundary may have. Each thread has its
// own generator, so no lock is needed.
std::string NewBoundary() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string b(60, '0');
    for (char& ch : b) ch = kHex[random() & 15];
    return b;
}

std::string QuotedName(std::string_view name) {
    std::string out;
    for (char ch : name) {
        if (ch == '\\' || ch == '"') out += '\\';
        out += ch;
    }
    return out;
}

// A number in plain decimal form (no exponent), as short as reads back the same.
std::string PlainNumber(const nlohmann::json& v) {
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    double d = v.get<double>();
    // Large enough for every finite double in fixed form: the largest has 309 digits, and the
    // tiniest take about 340 characters. 1e21 comes out as a 1 and 21 zeros.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return ec == std::errc{} ? std::string(buf, end) : std::string();
}

}  // namespace

core::SlotGate& OutsideServiceCalls() {
    static core::SlotGate gate(kOutsideServiceSlots);
    return gate;
}

std::optional<std::string> Send_Message1(const std::string& body, const std::string& address,
                                         const ClientOptions& options) {
    // "Expect:" keeps libcurl from waiting for a 100 Continue on larger bodies.
    HeaderList headers = Headers({"Content-Type: application/json", "charset: UTF-8", "Expect:"});
    Outcome out = Post("POST", address, body, headers.get(), options);
    if (out.rc != CURLE_OK) {
        StdoutLine(out.error);
        logging::Error("Send_Message1", address, out.error);
        return std::nullopt;
    }
    // An empty reply is returned as an empty string, which callers can tell from the nothing of a
    // failure.
    return std::move(out.body);
}

std::string FormDataBody(const std::map<std::string, std::string>& fields, std::string_view boundary) {
    std::string body;
    bool first = true;
    for (const auto& [name, value] : fields) {
        // The line break before a boundary belongs to the boundary, not to the value before it, so
        // the first one goes without. With boundary B and no fields, the body is just "--B--" and
        // a line break.
        body += first ? "--" : "\r\n--";
        first = false;
        body += boundary;
        body += "\r\nContent-Disposition: form-data; name=\"";
        body += QuotedName(name);
        body += "\"\r\n\r\n";
        body += value;
    }
    if (!first) body += "\r\n";
    body += "--";
    body += boundary;
    body += "--\r\n";
    return body;
}

// An empty string is still a refusal, one without a message; callers must test whether there is a
// value, not whether the text is empty.
std::optional<std::string> PushRefusal(std::string_view replyBody) {
    if (core::NestsTooDeep(replyBody)) return std::nullopt;
    nlohmann::json reply = core::ParseJson(replyBody, false);
    if (!reply.is_object()) return std::nullopt;
    auto status = reply.find("status");
    if (status == reply.end() || !status->is_number()) return std::nullopt;
    // The fraction is cut off, so 1 and 1.9 refuse, while 0.9 and 2 do not.
    if (std::trunc(status->get<double>()) != 1) return std::nullopt;
    auto message = reply.find("message");
    if (message == reply.end() || message->is_null()) return std::string();
    if (message->is_string()) return message->get<std::string>();
    if (message->is_number()) return PlainNumber(*message);
    return message->dump();
}

std::optional<std::string> PostWithFormData(const std::string& method, const std::string& address,
                                            const std::map<std::string, std::string>& fields,
                                            const ClientOptions& options) {
    if (!IsToken(method)) return "invalid method: " + method;
    std::string boundary;
    bool clash = true;
    // Draws again until the boundary occurs in no name or value, as FormDataBody requires;
    // otherwise a receiver would end a field too early.
    while (clash) {
        boundary = NewBoundary();
        clash = false;
        for (const auto& [name, value] : fields) {
            if (name.find(boundary) != std::string::npos || value.find(boundary) != std::string::npos) clash = true;
        }
    }
    std::string body = FormDataBody(fields, boundary);
    logging::Info("setdata:    " + body);
    HeaderList headers = Headers({"Content-Type: multipart/form-data; boundary=" + boundary, "Expect:"});
    Outcome out = Post(method, address, body, headers.get(), options);
    // A reply broken off while it was read says nothing sure: a failure, so
    // the record is offered again rather than taken as accepted.
    if (out.rc != CURLE_OK) return out.error;
    return PushRefusal(out.body);
}

}  // namespace synchro
