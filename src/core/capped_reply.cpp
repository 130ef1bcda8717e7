/*
 * Appends chunks while they fit: with a cap of 10 and 8 bytes held, 2 more pass, but 3 set `over`
 * and add nothing.
 */
#include "core/capped_reply.hpp"

namespace core {

std::size_t CollectCapped(char* data, std::size_t size, std::size_t n, void* reply) {
    auto* sink = static_cast<CappedReply*>(reply);
    std::size_t len = size * n;
    if (len > sink->cap - sink->data.size()) {
        sink->over = true;
        return 0;
    }
    sink->data.append(data, len);
    return len;
}

}  // namespace core
