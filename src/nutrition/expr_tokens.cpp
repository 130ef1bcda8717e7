/*
 * Cuts a formula into tokens in one pass from left to right, with a single index that the number
 * and text readers move past what they consumed. The first character decides which kind of token
 * follows, and whitespace separates tokens without producing any. Numbers are converted here, so
 * the parser receives finished values; anything unreadable throws ExprError and no partial list is
 * returned.
 */
#include "nutrition/expr_tokens.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "nutrition/expr_value.hpp"

namespace nutrition {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameStart(char c) {
    // The cast matters where char is signed: bytes from 0x80 would be negative there and fail the
    // test. Accepting them lets UTF-8 letters form names.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsNamePart(char c) { return IsNameStart(c) || IsDigit(c) || c == '.'; }

// Longest first, so that "**" is not read as two "*".
constexpr std::array<std::string_view, 12> kDoubleSymbols = {"**", "<<", ">>", "==", "!=", ">=",
                                                             "<=", "=~", "!~", "&&", "||", "??"};
// A lone "=" is not in this set, so "a = b" is refused while "a == b" is read above.
constexpr std::string_view kSingleSymbols = "+-*/%&|^!~><(),?:";

Token NumberToken(std::string_view f, size_t& i) {
    size_t start = i;
    double value = 0;
    if (f[i] == '0' && i + 1 < f.size() && (f[i + 1] == 'x' || f[i + 1] == 'X')) {
        i += 2;
        size_t digits = i;
        while (i < f.size() && IsHexDigit(f[i])) ++i;
        uint64_t whole = 0;
        // from_chars does not accept the "0x" prefix in base 16, so parsing starts after it. A
        // bare "0x" and values beyond 64 bits are both refused.
        auto [end, ec] = std::from_chars(f.data() + digits, f.data() + i, whole, 16);
        if (digits == i || ec != std::errc{}) {
            throw ExprError("invalid number '" + std::string(f.substr(start, i - start)) + "'");
        }
        value = static_cast<double>(whole);
    } else {
        while (i < f.size() && IsDigit(f[i])) ++i;
        if (i < f.size() && f[i] == '.') {
            ++i;
            while (i < f.size() && IsDigit(f[i])) ++i;
        }
        if (i < f.size() && (f[i] == 'e' || f[i] == 'E')) {
            size_t j = i + 1;
            if (j < f.size() && (f[j] == '+' || f[j] == '-')) ++j;
            // The exponent is taken only if a digit follows: "2e+3" is 2000, while for "2e" the
            // index stays on the "e" and the check at the end rejects it.
            if (j < f.size() && IsDigit(f[j])) {
                i = j;
                while (i < f.size() && IsDigit(f[i])) ++i;
            }
        }
        auto [end, ec] = std::from_chars(f.data() + start, f.data() + i, value);
        if (ec != std::errc{} || end != f.data() + i) {
            throw ExprError("invalid number '" + std::string(f.substr(start, i - start)) + "'");
        }
    }
    // A number must not run into a name or another dot: "3kg" fails as '3k' and "1.2.3" as '1.2.'.
    if (i < f.size() && IsNamePart(f[i])) {
        throw ExprError("invalid number '" + std::string(f.substr(start, i + 1 - start)) + "'");
    }
    return Token{Token::Kind::Number, {}, value};
}

Token TextToken(std::string_view f, size_t& i) {
    char quote = f[i++];
    std::string text;
    while (i < f.size() && f[i] != quote) {
        // Skips the backslash and keeps the next character literally, so \' does not close the
        // text and \n is the letter n, not a line break.
        if (f[i] == '\\' && i + 1 < f.size()) ++i;
        text += f[i++];
    }
    if (i >= f.size()) throw ExprError("unclosed text");
    ++i;
    return Token{Token::Kind::Text, std::move(text)};
}

}  // namespace

std::vector<Token> Tokenize(std::string_view f) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (IsDigit(c) || (c == '.' && i + 1 < f.size() && IsDigit(f[i + 1]))) {
            out.push_back(NumberToken(f, i));
        } else if (c == '\'' || c == '"') {
            out.push_back(TextToken(f, i));
        } else if (IsNameStart(c)) {
            size_t start = i;
            while (i < f.size() && IsNamePart(f[i])) ++i;
            std::string name(f.substr(start, i - start));
            // Keywords are compared after the whole name is read, so "index" stays one name and is
            // not split at "in".
            if (name == "true" || name == "false") {
                out.push_back(Token{Token::Kind::Bool, {}, 0, name == "true"});
            } else if (name == "in") {
                // As a symbol, "in" reaches the parser as an operator and cannot serve as a
                // parameter name.
                out.push_back(Token{Token::Kind::Symbol, std::move(name)});
            } else {
                out.push_back(Token{Token::Kind::Name, std::move(name)});
            }
        } else {
            // On the last character substr yields one character, which equals none of the pairs,
            // so the single symbols get their turn.
            std::string_view two = f.substr(i, 2);
            bool matched = false;
            for (std::string_view s : kDoubleSymbols) {
                if (two == s) {
                    out.push_back(Token{Token::Kind::Symbol, std::string(s)});
                    i += 2;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
            if (kSingleSymbols.find(c) == std::string_view::npos) {
                throw ExprError("unexpected character '" + std::string(1, c) + "'");
            }
            out.push_back(Token{Token::Kind::Symbol, std::string(1, c)});
            ++i;
        }
    }
    return out;
}

}  // namespace nutrition
