#pragma once

#include <cstddef>
#include <string>

#include "core/memory_ceiling.hpp"

namespace http {
class Context;
}

// What a request body becomes once parsed, bounded: each body's document may
// take a small multiple of its bytes, and the documents of all requests
// together (with the texts they are read from) stay under one ceiling.
namespace boundary {

inline constexpr std::size_t kParsedBodiesCeiling = 384u << 20;
// The bodies of callers without a token (the groups without the token check,
// the logins) may hold only this much of the ceiling.
inline constexpr std::size_t kOpenParsedBodiesCeiling = 64u << 20;
// How many times its bytes a body's document may take (a body of short
// members costs 10 to 18 times; `[{},{},...]` 32 times), and what any
// document may take, so that a body of 64 KiB passes whatever its shape.
inline constexpr std::size_t kGuardedCostFactor = 24;
inline constexpr std::size_t kOpenCostFactor = 12;
inline constexpr std::size_t kSmallDocumentBytes = 2u << 20;

// Memory taken from the ceiling, given back when the holder goes.
class BodyMemory : public core::MemoryShare {
public:
    BodyMemory() : BodyMemory(false) {}
    // Memory of a body of the groups without the token check, or of another.
    explicit BodyMemory(bool openGroup);

    // All bodies' memory now (for tests and the metrics).
    static std::size_t TakenNow();
};

// A body's text, read only once the ceiling had room for it, and the memory
// reserved for it and its document.
struct BudgetedText {
    std::string text;
    BodyMemory memory;
};

// Reads the request's body and reserves what `documents` documents of it
// will take: throws http::HttpError 413 when one document would take more
// than the body's budget or all of them more than the whole ceiling, 503
// when the ceiling has no room now. A body that is not JSON passes (its
// parse fails as before).
BudgetedText ReadBudgetedBody(http::Context& c, std::size_t documents = 1);

}  // namespace boundary
