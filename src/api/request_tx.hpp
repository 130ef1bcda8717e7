#pragma once

#include <optional>
#include <string>

#include "api/request_boundary.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"

namespace api {

// The session of one generic request with its transaction. A begin that fails
// does not stop the request: its statements then run on the session without
// a transaction. Closed (an open transaction rolled back) on every way out.
class RequestTx {
public:
    explicit RequestTx(db::Engine& engine);
    RequestTx(const RequestTx&) = delete;
    RequestTx& operator=(const RequestTx&) = delete;

    db::Session& session() { return session_; }
    // The error of a failed begin.
    const std::optional<std::string>& beginError() const { return beginError_; }
    // Throws the commit's error (core::Error).
    void Commit() { session_.Commit(); }
    // Errors are dropped: the connection is not reused with a transaction open.
    void Rollback() noexcept;

private:
    db::Session session_;
    std::optional<std::string> beginError_;
};

}  // namespace api
