#pragma once

#include <string>
#include <string_view>

#include "http/router.hpp"

namespace http {

// GET and HEAD of `prefix` and every path below it, from the directory `root`:
// no listings, 404 for what is missing or not a regular file, nothing outside the root.
void Static(RouterGroup& group, std::string_view prefix, const std::string& root);
// GET and HEAD of one path, answered with one file.
void StaticFile(RouterGroup& group, std::string_view path, const std::string& file);

}  // namespace http
