#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/slot_gate.hpp"

namespace auth {

// Where and how long the login-code exchange may take.
struct WxExchangeOptions {
    std::string baseUrl;  // empty: the WxApiURL setting, else the public WeChat API
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{10000};
    // Checked as the reply arrives, so a chunked reply is held to it as well.
    std::size_t maxReplyBytes = std::size_t{1} << 20;
};

// Exchanges in flight at once; one beyond them fails at once with kWxExchangeBusy.
inline constexpr std::size_t kWxExchangeSlots = 16;
inline constexpr const char* kWxExchangeBusy = "WeChat exchange busy: too many calls in flight";
core::SlotGate& WxExchangeCalls();

inline constexpr const char* kWxApiDefault = "https://api.weixin.qq.com";

// Exchanges a mini-program login code for the user's open id. Throws core::Error
// with the transport's, the decoder's or WeChat's error text (never the request
// address: it holds the app secret).
std::string SendWxAuthAPI(const std::string& code, const WxExchangeOptions& options = {});

}  // namespace auth
