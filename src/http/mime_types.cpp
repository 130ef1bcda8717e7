/*
 * Finds a content type by looking up a path's extension in a fixed table, row by row, with a
 * general binary type when nothing matches.
 */
#include "http/mime_types.hpp"

#include <strings.h>

#include <array>
#include <utility>

namespace http {

namespace {

// The row count is part of the type: a row added without raising it does not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".eot", "application/vnd.ms-fontobject"},
    {".wasm", "application/wasm"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

}  // namespace

std::string_view ContentTypeByExtension(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "v1.2/readme" has no extension.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string_view ext = path.substr(dot);
        for (const auto& [e, type] : kTypes) {
            // The sizes are compared first because strncasecmp looks only at the given length:
            // without that, ".js" would match the start of ".json". The views need no terminator
            // this way.
            if (e.size() == ext.size() && strncasecmp(e.data(), ext.data(), ext.size()) == 0) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace http
