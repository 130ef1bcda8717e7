#include "api/request_tx.hpp"

#include <exception>

#include "core/error.hpp"
#include "db/setup.hpp"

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

db::Engine& SharedEngine() {
    if (!restful::Engine) throw core::Error("database engine is not set up");
    return *restful::Engine;
}

}  // namespace api
