/*
 * Gathers a reply's text in a spool and moves it into a Reply, as a string or, once spilled, as a
 * file; AnswerInto takes the content out, so it follows the last Write.
 */
#include "http/spooled_reply.hpp"

#include <memory>

namespace http {

void SpooledReply::Write(std::string_view piece) {
    try {
        spool_.Append(piece.data(), piece.size());
    } catch (const SpoolFull&) {
        throw core::Error("replies fill their disk budget");
    }
}

void SpooledReply::WriteTo(core::TextOut& out) const {
    spool_.ForEachChunk([&out](std::string_view piece) { out.Write(piece); });
}

void SpooledReply::AnswerInto(Reply& reply, int status, std::string_view contentType) {
    reply.status = status;
    reply.contentType = std::string(contentType);
    const std::uint64_t size = spool_.Size();
    if (spool_.Spilled()) {
        // Each branch clears the other form, so a reply filled earlier keeps no stale body or
        // file.
        reply.body.clear();
        reply.file = std::make_shared<ReplyFile>(spool_.TakeFile(), size);
    } else {
        reply.body = spool_.TakeText();
        reply.file.reset();
    }
    reply.written = true;
}

}  // namespace http
