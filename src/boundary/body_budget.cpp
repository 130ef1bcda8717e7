#include "boundary/body_budget.hpp"

#include <algorithm>

#include "core/json_estimate.hpp"
#include "core/metrics.hpp"
#include "http/context.hpp"

namespace boundary {

namespace {

core::MemoryCeiling& AllBodies() {
    static core::MemoryCeiling ceiling(kParsedBodiesCeiling);
    return ceiling;
}

core::MemoryCeiling& OpenBodies() {
    static core::MemoryCeiling ceiling(kOpenParsedBodiesCeiling);
    return ceiling;
}

// Every refusal of a body for what it would become passes here (the one
// place to count them).
[[noreturn]] void Refuse(int status, const std::string& text) {
    metrics::CountRefusal(metrics::Budget::Body);
    throw http::HttpError(status, text);
}

}  // namespace

BodyMemory::BodyMemory(bool openGroup) : core::MemoryShare(AllBodies(), openGroup ? &OpenBodies() : nullptr) {}

std::size_t BodyMemory::TakenNow() { return AllBodies().Taken(); }

BudgetedText ReadBudgetedBody(http::Context& c, std::size_t documents) {
    // A caller without a token (the open groups, the logins) has the smaller budget.
    const bool open = c.InOpenGroup() || !c.Get("jwt_username");
    BudgetedText out{{}, BodyMemory(open)};
    const auto size = static_cast<std::size_t>(c.BodyStream().Size());
    const char* busy = "server busy: request bodies being parsed are at their memory ceiling; try again later";
    if (!out.memory.Take(size)) Refuse(503, busy);
    out.text = c.Body();
    const std::size_t document = core::EstimatedDocumentBytes(out.text);
    const std::size_t budget = std::max((open ? kOpenCostFactor : kGuardedCostFactor) * size, kSmallDocumentBytes);
    // What could never fit, even alone, is refused for good rather than as busy.
    const std::size_t ceiling = open ? kOpenParsedBodiesCeiling : kParsedBodiesCeiling;
    const std::size_t need = document * documents;
    if (document > budget || need > ceiling - std::min(size, ceiling)) {
        Refuse(413, "request body too complex: its document would take " + std::to_string(document) +
                        " bytes, more than its budget of " + std::to_string(std::min(budget, ceiling - std::min(size, ceiling))));
    }
    if (!out.memory.Take(need)) Refuse(503, busy);
    return out;
}

}  // namespace boundary
