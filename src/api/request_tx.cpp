/*
 * Begins a request's transaction on construction, keeping a failed begin's text instead of
 * throwing, and rolls back without throwing.
 */
#include "api/request_tx.hpp"

#include <exception>


namespace api {

RequestTx::RequestTx(db::Engine& engine) : session_(engine) {
    try {
        session_.Begin();
    } catch (const std::exception& err) {
        beginError_ = err.what();
    }
}

void RequestTx::Rollback() noexcept {
    try {
        session_.Rollback();
    } catch (const std::exception&) {
    }
}


}  // namespace api
