#include "boundary/body_budget.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/json_estimate.hpp"
#include "core/metrics.hpp"
#include "http/context.hpp"

namespace boundary {

namespace {

std::atomic<std::size_t> taken{0};
std::atomic<std::size_t> takenOpen{0};

bool TakeFrom(std::atomic<std::size_t>& counter, std::size_t bytes, std::size_t ceiling) {
    std::size_t now = counter.load(std::memory_order_relaxed);
    do {
        if (bytes > ceiling || now > ceiling - bytes) return false;
    } while (!counter.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

// Every refusal of a body for what it would become passes here (the one
// place to count them).
[[noreturn]] void Refuse(int status, const std::string& text) {
    metrics::CountRefusal(metrics::Budget::Body);
    throw http::HttpError(status, text);
}

}  // namespace

BodyMemory::~BodyMemory() { Release(bytes_); }

BodyMemory::BodyMemory(BodyMemory&& other) noexcept : bytes_(other.bytes_), open_(other.open_) { other.bytes_ = 0; }

BodyMemory& BodyMemory::operator=(BodyMemory&& other) noexcept {
    if (this != &other) {
        Release(bytes_);
        bytes_ = std::exchange(other.bytes_, 0);
        open_ = other.open_;
    }
    return *this;
}

void BodyMemory::Release(std::size_t bytes) noexcept {
    bytes = std::min(bytes, bytes_);
    if (bytes == 0) return;
    bytes_ -= bytes;
    taken.fetch_sub(bytes, std::memory_order_relaxed);
    if (open_) takenOpen.fetch_sub(bytes, std::memory_order_relaxed);
}

bool BodyMemory::Take(std::size_t bytes) {
    if (open_ && !TakeFrom(takenOpen, bytes, kOpenParsedBodiesCeiling)) return false;
    if (!TakeFrom(taken, bytes, kParsedBodiesCeiling)) {
        if (open_) takenOpen.fetch_sub(bytes, std::memory_order_relaxed);
        return false;
    }
    bytes_ += bytes;
    return true;
}

std::size_t BodyMemory::TakenNow() { return taken.load(std::memory_order_relaxed); }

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
