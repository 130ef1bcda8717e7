#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace files {

// The suffix from the name's last "." when no "/" follows it; otherwise empty.
// Only "/" separates here.
std::string Extension(std::string_view name);
std::string LowerAscii(std::string_view text);
// True when the extension is one of the image types the uploads take (exact match).
bool isImage(std::string_view ext);

// True when `relative` stays inside the directory it is joined to: not absolute,
// no drive or volume name, no ".." element ("/" and "\" both separate), no NUL.
bool StaysInside(std::string_view relative);
// True when some element of `path` is ".." ("/" and "\" both separate).
bool HasDotDotElement(std::string_view path);

// The text after the last "/" or "\" of a client's file name.
std::string LastComponent(std::string_view clientName);
// Whether the multi-file upload may write `name` into the working directory:
// not empty, ".", "..", hidden, and none of the names of `protectedNames`.
bool WritableInPlace(std::string_view name, const std::vector<std::string>& protectedNames);

// How a stored file goes out: its content type by extension (unknown types as
// application/octet-stream) and whether it must be a download, which every
// type that a browser would run as a page or script is.
struct ServedType {
    std::string contentType;
    bool attachment = false;
};
ServedType ServedTypeOf(std::string_view name);

}  // namespace files
