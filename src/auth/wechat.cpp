/*
 * Trades a mini-program login code for an open id with one blocking libcurl GET to WeChat.
 * SendWxAuthAPI takes a pass from a process-wide gate, builds the address from options and
 * settings, collects the reply under a size cap and picks the open id out of the JSON answer.
 * Failures end as core::Error, and those of the transfer or of the answer's form also go through
 * Diagnostic.
 */
#include "auth/wechat.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/capped_reply.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "core/json_depth.hpp"
#include "core/json_parse.hpp"
#include "core/setting.hpp"
#include "core/json_writer.hpp"
#include "core/metrics.hpp"

namespace auth {

namespace {

// Kept as a function-local static in SendWxAuthAPI, so libcurl's global setup runs once, before
// the first handle, while other threads wait for it.
struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Keeps a value from breaking the query: "a&b" becomes "a%26b". libcurl allocates the result, so
// curl_free must release it; null becomes an empty text because std::string cannot be built from
// it.
std::string Escape(CURL* curl, const std::string& value) {
    char* escaped = curl_easy_escape(curl, value.c_str(), static_cast<int>(value.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}

void Diagnostic(const std::string& text) {
    std::string line = "SendWxAuthAPI: " + text + "\n";
    core::WriteErr(line);
}

}  // namespace

// One gate for the whole process, so the limit counts the calls of all threads together.
core::SlotGate& WxExchangeCalls() {
    static core::SlotGate gate(kWxExchangeSlots);
    return gate;
}

std::string SendWxAuthAPI(const std::string& code, const WxExchangeOptions& options) {
    static CurlInit init;
    // A hanging WeChat endpoint holds a few workers at most; other requests go on.
    core::SlotGate::Pass pass = WxExchangeCalls().TryEnter();
    // A full gate refuses at once; waiting here would hold the worker the gate is meant to spare.
    if (!pass) {
        metrics::CountRefusal(metrics::Budget::OutsideCalls);
        Diagnostic(kWxExchangeBusy);
        throw core::Error(kWxExchangeBusy);
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw core::Error("curl_easy_init failed");

    std::string base = options.baseUrl;
    if (base.empty()) base = setting::AppSetting.WxApiURL.empty() ? kWxApiDefault : setting::AppSetting.WxApiURL;
    // The path follows the base unchanged, so a base is written without a trailing slash.
    std::string url = base;
    url += "/sns/jscode2session?appid=";
    url += Escape(curl.get(), setting::AppSetting.WxAppId);
    url += "&secret=";
    url += Escape(curl.get(), setting::AppSetting.WxAppSecret);
    url += "&js_code=";
    url += Escape(curl.get(), code);
    url += "&grant_type=authorization_code";

    core::CappedReply reply;
    reply.cap = options.maxReplyBytes;
    // Starts empty because libcurl may fail without writing a text; the first character then tells
    // which message to use.
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its timeouts, which does not suit a process with
    // several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    // This limit includes connecting: with the defaults, a connect of 4 seconds leaves 6 for the
    // rest.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, core::CollectCapped);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);

    // An HTTP error status still yields CURLE_OK with these options, so the body alone decides
    // what follows.
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        // When the cap stopped the transfer, libcurl would report just a write error, so the real
        // cause is named first.
        std::string text = rc == CURLE_WRITE_ERROR && reply.over ? "reply larger than " + std::to_string(reply.cap) + " bytes"
                           : errorText[0]                     ? errorText
                                                              : curl_easy_strerror(rc);
        Diagnostic(text);
        throw core::Error(text);
    }

    const std::string& body = reply.data;
    if (core::NestsTooDeep(body)) {
        std::string text = "answer nests too deep";
        Diagnostic(text);
        throw core::Error(text);
    }
    nlohmann::json answer;
    try {
        answer = core::ParseJson(body, true);
    } catch (const nlohmann::json::exception& e) {
        Diagnostic(e.what());
        throw core::Error(e.what());
    }
    if (!answer.is_object()) {
        std::string text = "answer is not a JSON object";
        Diagnostic(text);
        throw core::Error(text);
    }
    // A null open id counts as missing, and one that is not a text is returned as its JSON text.
    if (auto openid = answer.find("openid"); openid != answer.end() && !openid->is_null()) {
        return openid->is_string() ? openid->get<std::string>() : openid->dump();
    }
    // The session key is a secret of the mini-program: never printed.
    nlohmann::json shown = answer;
    if (shown.contains("session_key")) shown["session_key"] = "***";
    core::WriteOut(core::json::Write(nlohmann::ordered_json(shown)) + "\n");
    // WeChat reports a refused code inside the answer, so its own words go to the caller when
    // present.
    if (auto errmsg = answer.find("errmsg"); errmsg != answer.end()) {
        throw core::Error(errmsg->is_string() ? errmsg->get<std::string>() : errmsg->dump());
    }
    throw core::Error("openid为空");
}

}  // namespace auth
