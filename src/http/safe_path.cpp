/*
 * Checks a requested path twice, first as plain text and then, with links resolved on disk,
 * against the equally resolved root.
 */
#include "http/safe_path.hpp"

#include <filesystem>

namespace http {

namespace fs = std::filesystem;

namespace {

// Compares whole components, not characters: with base /srv/www, /srv/www/a passes but /srv/www2
// fails at www2.
bool Inside(const fs::path& base, const fs::path& p) {
    auto b = base.begin();
    auto q = p.begin();
    for (; b != base.end(); ++b, ++q) {
        if (b->empty()) continue;  // the trailing "/" of a directory
        if (q == p.end() || *b != *q) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ResolveUnder(const std::string& root, std::string_view relative) {
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    if (!relative.empty() && relative.front() == '/') return std::nullopt;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        // Only a whole segment counts: "a..b" passes, while "a/../b" is refused even though it
        // would stay under the root.
        if (relative.substr(start, end - start) == "..") return std::nullopt;
        start = end + 1;
    }

    std::error_code ec;
    // The root is resolved too, since it may itself lie behind a link and would then never match.
    fs::path base = fs::weakly_canonical(fs::path(root), ec);
    if (ec) return std::nullopt;
    fs::path candidate = fs::path(root) / fs::path(relative);
    // weakly_canonical follows every link that exists, so a link out shows here.
    fs::path real = fs::weakly_canonical(candidate, ec);
    if (ec || !Inside(base, real)) return std::nullopt;
    return candidate.string();
}

}  // namespace http
