#pragma once

#include <functional>
#include <optional>
#include <string>

namespace core {

// The text of the failure of `f`, or none when it ran through: for the places
// that go on after a failure and only need to say what it was. Anything not
// derived from std::exception passes.
std::optional<std::string> FailureText(const std::function<void()>& f);

}  // namespace core
