#pragma once

#include <string_view>

namespace http {

// The content type of a file by its extension (any case); unknown types
// are "application/octet-stream".
std::string_view ContentTypeByExtension(std::string_view path);

}  // namespace http
