// The program's entry: the start-up order, the command words and the start-up task.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/service.hpp"
#include "core/setting.hpp"
#include "db/setup.hpp"

namespace {

// The start-up task: builds the router, starts the side tasks and serves.
// It never returns while a server is serving.
void run() {
    const auto& server = setting::ServerSetting;

    // 1. Router.

    // 2. The push schedule of the outside system, only for exactly "1".
    if (server.HOXEL == "1") {
    }

    // 3. HTTP server record.
    std::string httpAddress = ":" + std::to_string(server.HttpPort);

    // 4. Discovery responder.

    // 5. HTTPS address.
    std::string httpsAddress = ":" + std::to_string(server.HttpsPort);

    // 6. Serve by the Https mode.
    if (server.Https == 1) {
        core::ConsoleLine("[info] start https server listening port " + httpsAddress);
    } else if (server.Https == 2) {
        core::ConsoleLine("[info] start https & http  server listening port https " + httpsAddress + ", http " +
                          httpAddress);
    } else {
        core::ConsoleLine("[info] start https server listening port " + httpAddress);
    }
}

class Program : public service::Interface {
public:
    void Start() override { std::thread(run).detach(); }
    void Stop() override { std::cout << "程序被关闭" << std::endl; }
};

[[noreturn]] void Exit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached tasks may still be serving: end without running static destructors under them.
    std::_Exit(status);
}

void CheckSecrets() {
    // A token signed with an empty key can be forged by anyone.
    if (setting::AppSetting.JwtSecret.empty()) {
        throw core::StartupError("setting.Setup, JwtSecret is empty in 'conf/app.ini': refusing to sign tokens with an empty key");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves them to the service's wait.
    service::BlockStopSignals();
    setting::SetProgramPath(argc > 0 ? argv[0] : "");

    try {
        // 1. Settings (and the id worker).
        setting::Setup("");
        CheckSecrets();
        // 2. Database.
        restful::Setup();
        // 3. Log file.
        logging::Setup();
    } catch (const core::StartupError& err) {
        core::ConsoleLine(err.what());
        Exit(1);
    }

    // 4. Service object.
    Program program;
    std::unique_ptr<service::Service> svc;
    try {
        svc = service::Service::New(program, {setting::ServerSetting.ServerName, setting::ServerSetting.DisplayName,
                                              setting::ServerSetting.Description});
    } catch (const core::Error& err) {
        std::cout << err.what() << " service.New() err " << err.what() << std::endl;
        Exit(1);
    }

    // 5. Command words: the first word only, exact case.
    std::string word = argc > 1 ? argv[1] : "";
    if (word == "install") {
        try {
            svc->Install();
            std::cout << "install success" << std::endl;
        } catch (const core::Error& err) {
            std::cout << "install err " << err.what() << std::endl;
        }
        Exit(0);
    }
    if (word == "remove") {
        try {
            svc->Uninstall();
            std::cout << "Uninstall success" << std::endl;
        } catch (const core::Error& err) {
            std::cout << "Uninstall err " << err.what() << std::endl;
        }
        Exit(0);
    }

    // 6. Run until stopped.
    svc->Run();
    Exit(0);
}
