#pragma once

#include <string>
#include <string_view>

namespace files {

// Equal content in one subdirectory is one stored file, named by every row of
// that content; a file goes only once no other row names it.

// The eq_doc rows besides `id` that name the document at `path` (a path under `root`).
std::size_t OtherDocRows(const std::string& root, const std::string& path, std::string_view id);
// The eq_pic rows that name the image at `path` (a path under `root`).
std::size_t PicRows(const std::string& root, const std::string& path);

}  // namespace files
