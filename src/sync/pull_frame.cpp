#include "sync/pull_frame.hpp"

#include <exception>

#include "api/request_boundary.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"
#include "db/session.hpp"

namespace synchro {

std::optional<std::string> PullBody(std::string_view path, const ClientOptions& client) {
    std::string address = setting::ServerSetting.HOXELURL;
    address += path;
    return Send_Message1(std::string(kPullBody), address, client);
}

std::optional<std::string> InTransaction(const std::function<void(db::Session&)>& work) {
    // A pull answers its failure to the request instead of raising it, so the
    // request can name the pull that failed; the session rolls back as it ends.
    try {
        db::Session session(api::SharedEngine());
        session.Begin();
        work(session);
        session.Commit();
        return std::nullopt;
    } catch (const std::exception& err) {
        logging::Error("tx.Begin 事务启动失败__error:", err);
        return std::string(err.what());
    }
}

}  // namespace synchro
