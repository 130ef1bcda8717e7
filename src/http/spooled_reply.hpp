#pragma once

#include <cstddef>
#include <string_view>

#include "core/text_out.hpp"
#include "http/body_spool.hpp"
#include "http/reply.hpp"

namespace http {

// A reply body written a piece at a time (a result as its rows are read): in
// memory up to kMemoryBytes, past that in an unlinked temporary file under
// the spool budgets, so that a large result is never whole in memory. The
// connection sends such a file a piece at a time as the client takes it.
class SpooledReply final : public core::TextOut {
public:
    static constexpr std::size_t kMemoryBytes = 1 << 20;

    SpooledReply() : spool_(SharedSpoolBudgets(), kMemoryBytes) {}

    // Throws core::Error once the disk budget is spent.
    void Write(std::string_view piece) override;
    // The text so far, written on to `out` a piece at a time.
    void WriteTo(core::TextOut& out) const;
    // The text as the reply's body (or its file), with that status and type.
    void AnswerInto(Reply& reply, int status, std::string_view contentType);

private:
    BodySpool spool_;
};

}  // namespace http
