#pragma once

#include <string>
#include <string_view>

#include "files/thumbnail_size.hpp"

namespace files {

// Decodes `bytes` in the format that `ext` names (".gif": its first frame,
// ".jpg"/".jpeg", ".png"; the content must be of that format), fits the
// picture into `box` with the Lanczos filter and encodes it in the same format
// (JPEG at quality 75). Pictures beyond the pixel limits are refused. Throws
// core::Error: "Unsupport file type<ext>", "Generate thumbnail fail...".
std::string MakeThumbnail(std::string_view bytes, std::string_view ext, PixelSize box);

// Writes the thumbnail of a stored image (`name`, its content `bytes`) into
// the thumbnail directory of `subdir`; the thumbnail's path. Throws core::Error.
std::string thumbnailify(std::string_view bytes, const std::string& name, const std::string& subdir);

}  // namespace files
