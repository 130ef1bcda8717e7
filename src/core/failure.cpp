/*
 * Runs a call and turns a std::exception into its text; anything else thrown passes through.
 */
#include "core/failure.hpp"

#include <exception>

namespace core {

std::optional<std::string> FailureText(const std::function<void()>& f) {
    try {
        f();
        return std::nullopt;
    } catch (const std::exception& err) {
        return std::string(err.what());
    }
}

}  // namespace core
