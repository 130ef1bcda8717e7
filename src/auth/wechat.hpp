#pragma once

#include <chrono>
#include <string>

namespace auth {

// Where and how long the login-code exchange may take.
struct WxExchangeOptions {
    std::string baseUrl;  // empty: the WxApiURL setting, else the public WeChat API
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{10000};
};

inline constexpr const char* kWxApiDefault = "https://api.weixin.qq.com";

// Exchanges a mini-program login code for the user's open id. Throws core::Error
// with the transport's, the decoder's or WeChat's error text (never the request
// address: it holds the app secret).
std::string SendWxAuthAPI(const std::string& code, const WxExchangeOptions& options = {});

}  // namespace auth
