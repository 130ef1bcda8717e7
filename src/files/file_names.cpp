/*
 * Judges names as plain text, without touching the disk: which extension a name has, whether a
 * relative path would leave its directory, whether a name may be written, and how a file is
 * served. The path checks take both "/" and "\" as separators, while Extension and ServedTypeOf
 * split at "/" only. The extension lists are lower case and compared exactly, so ServedTypeOf
 * lowers its extension first; isImage leaves that to its caller.
 */
#include "files/file_names.hpp"

#include <algorithm>
#include <array>

#include "http/mime_types.hpp"

namespace files {

namespace {

constexpr std::array<std::string_view, 7> kImageExtensions{".jpg", ".jpeg", ".png", ".ico", ".svg", ".bmp", ".gif"};

// Content types a browser runs as a document or a script.
constexpr std::array<std::string_view, 7> kScriptTypes{"text/html",       "application/xhtml+xml", "image/svg+xml",
                                                       "text/xml",        "application/xml",       "text/javascript",
                                                       "application/javascript"};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// "a.tar.gz" gives ".gz", a name ending in "." gives ".", and "v1.2/readme" gives nothing, since a
// "/" follows the last dot.
std::string Extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    if (name.find('/', dot) != std::string_view::npos) return {};
    return std::string(name.substr(dot));
}

// Bytes outside A to Z pass unchanged whatever the locale, so UTF-8 text stays intact.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isImage(std::string_view ext) {
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end();
}

bool HasDotDotElement(std::string_view path) {
    std::size_t start = 0;
    // "a/.." is cut into "a" and "..", and the second matches; "a..b" is one element and does not.
    // The bound ends the loop before substr could throw for a start past the end.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool StaysInside(std::string_view relative) {
    // System calls stop at a NUL, so the path opened would be shorter than the one checked.
    if (relative.find('\0') != std::string_view::npos) return false;
    if (!relative.empty() && IsSeparator(relative.front())) return false;
    // "C:", "C:\x": a drive; "\\host\share" begins with a separator above.
    if (relative.size() >= 2 && relative[1] == ':' &&
        ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'))) {
        return false;
    }
    return !HasDotDotElement(relative);
}

std::string LastComponent(std::string_view clientName) {
    auto cut = clientName.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? clientName : clientName.substr(cut + 1));
}

bool WritableInPlace(std::string_view name, const std::vector<std::string>& protectedNames) {
    if (name.empty() || name.front() == '.') return false;  // ".", ".." and hidden names
    if (name.find('\0') != std::string_view::npos || name.find_first_of("/\\") != std::string_view::npos) return false;
    return std::find(protectedNames.begin(), protectedNames.end(), name) == protectedNames.end();
}

ServedType ServedTypeOf(std::string_view name) {
    ServedType out;
    // Only the file name's own extension counts, never a directory's.
    auto cut = name.find_last_of('/');
    std::string_view file = cut == std::string_view::npos ? name : name.substr(cut + 1);
    out.contentType = std::string(http::ContentTypeByExtension(file));
    // "text/html; charset=utf-8" is compared as "text/html"; without a ";" the whole type is
    // taken.
    std::string_view base = std::string_view(out.contentType).substr(0, out.contentType.find(';'));
    out.attachment = std::find(kScriptTypes.begin(), kScriptTypes.end(), base) != kScriptTypes.end();
    // Types our table lacks but a browser would run as a page.
    std::string ext = LowerAscii(Extension(file));
    if (ext == ".xhtml" || ext == ".xht" || ext == ".svgz") out.attachment = true;
    return out;
}

}  // namespace files
