#include "synchro/routes.hpp"

#include "core/setting.hpp"
#include "http/router.hpp"
#include "synchro/beacon_handler.hpp"
#include "synchro/getdorm_handler.hpp"

namespace synchro {

void BindSerialPort(http::RouterGroup& root) {
    if (setting::CommSetting.PortName.empty()) return;
    // These wait for the serial reader's answer.
    constexpr auto serial = http::Placement::kSerialPort;
    root.HandleBlocking("GET", "/comm/:id/:x/:y/", ProcessHttp, serial);
    root.HandleBlocking("POST", "/comm/:id/:x/:y/", ProcessHttp, serial);
    root.HandleBlocking("GET", "/cps/:id/:limit", ProcessHttpCPS, serial);
    root.HandleBlocking("POST", "/cps/:id/:limit", ProcessHttpCPS, serial);
}

// The pull calls the outside cow-management service: on its own pool.
void BindData(http::RouterGroup& data) {
    data.HandleBlocking("POST", "/getDorm", GetDorm, http::Placement::kServiceCalls);
}

}  // namespace synchro
