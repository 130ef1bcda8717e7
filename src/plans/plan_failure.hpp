#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

// The failures of the plans' own work, apart from any request: the handlers
// map them to the reply and the console line.
namespace plans {

// A failed step: the label heads its console error line (none when empty),
// the text is what the client sees.
class PlanFailure : public core::Error {
public:
    PlanFailure(std::string_view label, const std::string& text) : core::Error(text), label_(label) {}
    const std::string& Label() const { return label_; }

private:
    std::string label_;
};

// Runs one call; any failure becomes a PlanFailure with this label (one that
// already carries a label keeps its own, an empty one too).
template <class F>
decltype(auto) Step(std::string_view label, F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const PlanFailure&) {
        throw;
    } catch (const std::exception& err) {
        throw PlanFailure(label, err.what());
    }
}

}  // namespace plans
