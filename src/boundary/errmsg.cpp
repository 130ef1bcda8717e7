/*
 * Looks up a database error text in table err_msg and answers the message found there. geterrmsg
 * passes empty texts and texts that begin with an ideograph straight through, reduces the others
 * to a key with ErrMsgKey and queries the shared engine for it. When no row matches, it answers
 * the key and hands that key to the background store, so the caller does not wait for the insert.
 */
#include "boundary/errmsg.hpp"

#include <exception>

#include "boundary/errmsg_store.hpp"
#include "boundary/shared_engine.hpp"
#include "core/failure.hpp"
#include "db/engine.hpp"

namespace boundary {

namespace {

// The first code point of a UTF-8 text; U+FFFD for an invalid sequence.
char32_t FirstCodePoint(std::string_view s) {
    constexpr char32_t kBad = 0xFFFD;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads a byte without a length test, so the text must not be empty; StartsWithIdeograph
    // checks that before the call.
    unsigned char b0 = byte(0);
    if (b0 < 0x80) return b0;
    size_t len = 0;
    char32_t cp = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
    } else {
        return kBad;
    }
    if (s.size() < len) return kBad;
    for (size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return kBad;
        // Each continuation byte adds six bits: E4 B8 80 starts as 0x4, becomes 0x138 and ends as
        // 0x4E00, the lowest ideograph accepted.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are invalid.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kBad;
    }
    return cp;
}

}  // namespace

bool StartsWithIdeograph(std::string_view text) {
    if (text.empty()) return false;
    char32_t cp = FirstCodePoint(text);
    return cp >= 0x4E00 && cp <= 0x9FA5;
}

std::string ErrMsgKey(std::string_view text) {
    if (text.find("Duplicate entry") == std::string_view::npos) return std::string(text);
    constexpr std::string_view kCut = " key '";
    size_t last = text.rfind(kCut);
    if (last == std::string_view::npos) return std::string(text);
    // "Duplicate entry 'a' for key 'uk_name'" leaves "uk_name'" here and gives "Duplicate entry
    // :uk_name'"; the entered value drops out and the closing quote stays part of the key.
    std::string_view rest = text.substr(last + kCut.size());
    if (rest.size() <= 1) return std::string(text);
    std::string key = "Duplicate entry :";
    key += rest;
    return key;
}

std::string geterrmsg(const std::string& text) {
    if (text.empty() || StartsWithIdeograph(text)) return text;
    std::string key = ErrMsgKey(text);
    db::Params params{db::Param(key)};
    db::RowSet rows;
    // Translation is a courtesy: the untranslated key still answers (also
    // while the engine is not set up).
    if (core::FailureText([&] { rows = SharedEngine().Query("SELECT msg FROM err_msg where err = ? ", params); })) {
        return key;
    }
    if (!rows.empty()) {
        return rows.Cell(0, "msg").ToText();
    }
    // Reached only when the query worked and found no row, so a failing database does not also
    // fill the queue.
    BackgroundStore().Submit(key);
    return key;
}

}  // namespace boundary
