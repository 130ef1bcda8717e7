// The login body decoder: the depth check, the parse in body order, the
// fields matched in any case with their kinds, the line that logs the
// request, and the character count the user checks take of the texts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/login_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auth::DecodedLogin login = auth::DecodeLogin(body);
    const auth::LoginRequest& r = login.request;
    r.Describe();
    for (const std::string* text : {&r.username, &r.password, &r.imei, &r.pastureid}) {
        if (auth::CharacterCount(*text) > text->size()) std::abort();
    }
    if (auth::CharacterCount(body) > body.size()) std::abort();
    return 0;
}
