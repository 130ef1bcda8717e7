#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace http {

// What a mount adds to the reply of a file it serves, by the file's name
// below the root (the served-type rule of uploaded files).
using ServeRule = std::function<void(Context&, std::string_view name)>;

// GET and HEAD of `prefix` and every path below it, from the directory `root`:
// no listings, 404 for what is missing or not a regular file, nothing outside
// the root. Every file goes with "X-Content-Type-Options: nosniff", `rule`
// (when given) sets its type and disposition, and its validators answer
// conditional and single-range requests as the downloads do.
void Static(RouterGroup& group, std::string_view prefix, const std::string& root, ServeRule rule = {});
// GET and HEAD of one path, answered with one file (nosniff, validators).
void StaticFile(RouterGroup& group, std::string_view path, const std::string& file);

}  // namespace http
