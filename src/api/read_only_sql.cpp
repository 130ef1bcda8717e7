/*
 * Judges from a statement's text alone, without parsing it, whether it counts as read-only. The
 * text is upper-cased once, its first word must be SELECT or WITH, and then a listed word found
 * anywhere turns the answer to false.
 */
#include "api/read_only_sql.hpp"

#include <array>
#include <cctype>
#include <string>

namespace api {

namespace {

std::string Upper(std::string_view sql) {
    std::string out(sql);
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool IsWordChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// `word` as a whole word anywhere in `text` (quoted texts included: a false
// "writes" only costs the retry).
bool HasWord(const std::string& text, std::string_view word) {
    // An underscore belongs to a word, so UPDATE_TIME is no match for UPDATE; the search then goes
    // on one character later.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at == 0 || !IsWordChar(text[at - 1]);
        const auto end = at + word.size();
        const bool after = end == text.size() || !IsWordChar(text[end]);
        if (before && after) return true;
    }
    return false;
}

}  // namespace

bool ReadsOnly(std::string_view sql) {
    const std::string text = Upper(sql);
    // Opening brackets are skipped so that "(SELECT 1) UNION (SELECT 2)" is recognised; blank text
    // counts as not reading only.
    auto first = text.find_first_not_of(" \t\r\n(");
    if (first == std::string::npos) return false;
    std::string_view head(text.data() + first, text.size() - first);
    const bool reads = (head.starts_with("SELECT") && (head.size() == 6 || !IsWordChar(head[6]))) ||
                       (head.starts_with("WITH") && (head.size() == 4 || !IsWordChar(head[4])));
    if (!reads) return false;
    constexpr std::array<std::string_view, 6> kWrites = {"UPDATE", "SHARE", "INTO", "GET_LOCK", "RELEASE_LOCK", "NEXTVAL"};
    for (auto w : kWrites) {
        if (HasWord(text, w)) return false;
    }
    return true;
}

}  // namespace api
