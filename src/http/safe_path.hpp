#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// The path of `relative` under `root`, or nullopt when it would leave the root:
// a ".." segment, an absolute path, a NUL byte, or a symbolic link that points
// outside. A path that does not exist yet is checked through its existing parent.
std::optional<std::string> ResolveUnder(const std::string& root, std::string_view relative);

}  // namespace http
