#include "synchro/pull_frame.hpp"

#include "boundary/request_boundary.hpp"
#include "core/setting.hpp"
#include "db/unit_of_work.hpp"

namespace synchro {

std::optional<std::string> PullBody(std::string_view path, const ClientOptions& client) {
    std::string address = setting::ServerSetting.HOXELURL;
    address += path;
    return Send_Message1(std::string(kPullBody), address, client);
}

std::optional<std::string> InTransaction(const std::function<void(db::Session&)>& work) {
    // A pull answers its failure to the request instead of raising it, so the
    // request can name the pull that failed.
    return db::PerformAside(boundary::SharedEngine(), db::Policy::AllOrNothing, work, "tx.Begin 事务启动失败__error:");
}

}  // namespace synchro
