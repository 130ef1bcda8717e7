/*
 * Decides, before Testpartitions connects anywhere, whether the request's database name, host and
 * port are acceptable, and cuts the creation script into pieces. The functions share no state and
 * report bad input through false or nullopt. Name checks walk the text through the UTF-8 decoder
 * one character at a time; host checks strip brackets and ports first, then compare plain text.
 */
#include "api/provision_rules.hpp"

#include <charconv>

namespace api {

namespace {

// The next code point of a UTF-8 text, or nullopt for invalid UTF-8.
std::optional<char32_t> NextCodePoint(std::string_view s, size_t& i) {
    // Needs i < s.size(). On success i moves past the character; on failure it stays put.
    auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t cp;
    if (b < 0x80) {
        ++i;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        n = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 3;
        cp = b & 0x07;
    } else {
        return std::nullopt;
    }
    // n counts the bytes after the lead byte, so i + n is the index of the last one and must lie
    // inside the text.
    if (i + n >= s.size()) return std::nullopt;
    for (size_t k = 1; k <= n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below kMin[1] = 0x80, and are refused.
    if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
    i += n + 1;
    return cp;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameHost(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool ValidDatabaseName(std::string_view name) {
    size_t count = 0;
    for (size_t i = 0; i < name.size();) {
        std::optional<char32_t> cp = NextCodePoint(name, i);
        if (!cp) return false;
        char32_t c = *cp;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
                  c == '_' || (c >= 0x80 && c <= 0xFFFF);
        // Characters are counted, not bytes: 64 three-byte characters pass although they fill 192
        // bytes.
        if (!ok || ++count > 64) return false;
    }
    return count >= 1;
}

std::vector<std::string> SplitScript(std::string_view script) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t semi = script.find(';', start);
        if (semi == std::string_view::npos) {
            out.emplace_back(script.substr(start));
            return out;
        }
        out.emplace_back(script.substr(start, semi - start));
        start = semi + 1;
    }
}

std::optional<unsigned> ParsePort(std::string_view text) {
    unsigned port = 0;
    // The whole text must be consumed: "3306x" stops early, "+3306" does not parse and a number
    // too large for unsigned sets ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::string HostPart(std::string_view text) {
    if (text.starts_with('[')) {
        size_t close = text.find(']');
        return std::string(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    size_t colon = text.find(':');
    // A single colon starts a port, so "db:3306" gives "db"; a second colon, as in "::1", marks a
    // bare IPv6 address.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        return std::string(text.substr(0, colon));
    }
    return std::string(text);
}

std::string UnbracketHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return std::string(host.substr(1, host.size() - 2));
    return std::string(host);
}

bool ProvisionHostAllowed(std::string_view host, const std::vector<std::string>& allowed,
                          std::string_view configuredHost) {
    std::string wanted = UnbracketHost(host);
    if (wanted.empty()) return false;
    if (allowed.empty()) {
        std::string own = HostPart(configuredHost);
        // An empty Host means the client's default, 127.0.0.1.
        if (own.empty()) own = "127.0.0.1";
        return SameHost(wanted, own);
    }
    for (const auto& entry : allowed) {
        if (SameHost(wanted, HostPart(entry))) return true;
    }
    return false;
}

}  // namespace api
