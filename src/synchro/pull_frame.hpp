#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "synchro/hoxel_client.hpp"

namespace db {
class Session;
}

// The frame every master-data pull shares.
namespace synchro {

// The pull request's body: the outside service's fixed farm number.
inline constexpr std::string_view kPullBody = R"({"farmId":4090})";

// Posts the pull body to HOXELURL + path; the reply body, or nothing when the
// service could not be reached (nothing to do then).
std::optional<std::string> PullBody(std::string_view path, const ClientOptions& client);

// The reply decoded by `decode`, or nothing to do: no reply, one that does not
// decode, or one whose status is not 0.
template <class Reply>
std::optional<Reply> FetchReply(std::string_view path, const ClientOptions& client,
                               std::optional<Reply> (*decode)(std::string_view)) {
    std::optional<std::string> body = PullBody(path, client);
    if (!body) return std::nullopt;
    std::optional<Reply> reply = decode(*body);
    if (!reply || reply->status != 0) return std::nullopt;
    return reply;
}

// Runs `work` in a transaction of its own on the shared engine and commits it.
// A failure rolls it back, is logged at ERROR and comes back as its text.
std::optional<std::string> InTransaction(const std::function<void(db::Session&)>& work);

}  // namespace synchro
