#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "routes.hpp"

namespace {

std::string TrimBlanks(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A server that cannot listen (port taken, certificate unreadable) ends
// without a message; the process goes on with its side tasks.
void ServeQuietly(const http::Router& router, const http::ServerOptions& options, long long port) {
    if (port < 0 || port > 65535) return;
    try {
        http::ListenAndServe(router, options);
    } catch (const std::exception&) {
    }
}

// start-up task
void run() {
    const auto& server = setting::ServerSetting;
    std::unique_ptr<http::Router> router;
    try {
        router = routes::InitRouter();
    } catch (const core::StartupError& err) {
        core::ConsoleLine(err.what());
        std::fflush(stdout);
        std::_Exit(1);
    }

    if (server.HOXEL == "1") {
        // The push schedule of the outside system starts here (CronHOXEL).
    }

    http::ServerOptions httpOptions;
    httpOptions.port = static_cast<unsigned short>(server.HttpPort);
    httpOptions.readTimeout = server.ReadTimeout;
    httpOptions.writeTimeout = server.WriteTimeout;
    std::string httpAddress = ":" + std::to_string(server.HttpPort);

    std::string serviceName = TrimBlanks(server.Mdns_servicename);
    if (!serviceName.empty()) {
        // The discovery responder starts here.
    }

    http::ServerOptions httpsOptions;
    httpsOptions.port = static_cast<unsigned short>(server.HttpsPort);
    httpsOptions.tls = true;
    httpsOptions.certFile = server.CrtPath;
    httpsOptions.keyFile = server.KeyPath;
    std::string httpsAddress = ":" + std::to_string(server.HttpsPort);

    if (server.Https == 1) {
        core::ConsoleLine("[info] start https server listening port " + httpsAddress);
        ServeQuietly(*router, httpsOptions, server.HttpsPort);
    } else if (server.Https == 2) {
        core::ConsoleLine("[info] start https & http  server listening port https " + httpsAddress + ", http " +
                          httpAddress);
        std::thread([&router, httpsOptions, port = server.HttpsPort] { ServeQuietly(*router, httpsOptions, port); })
            .detach();
        ServeQuietly(*router, httpOptions, server.HttpPort);
    } else {
        core::ConsoleLine("[info] start https server listening port " + httpAddress);
        ServeQuietly(*router, httpOptions, server.HttpPort);
    }
    // The router outlives this task: the HTTPS task may still serve with it.
    (void)router.release();
}

}  // namespace

int main(int argc, char** argv) {
    setting::SetProgramPath(argc > 0 ? argv[0] : "");
    try {
        setting::Setup("");
        logging::Setup();
    } catch (const core::StartupError& err) {
        core::ConsoleLine(err.what());
        return 1;
    }

    // Console run until service control lands: the stop request is SIGINT or SIGTERM.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread(run).detach();
    int received = 0;
    sigwait(&stopSignals, &received);
    std::printf("程序被关闭\n");
    std::fflush(stdout);
    std::_Exit(0);
}
