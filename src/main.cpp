// The program's entry: the start-up order, the command words and the start-up task.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/mdns.hpp"
#include "core/service.hpp"
#include "core/setting.hpp"
#include "db/node_keeper.hpp"
#include "db/setup.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "routes.hpp"
#include "sync/beacon_link.hpp"
#include "sync/beacon_reader.hpp"
#include "sync/cron_hoxel.hpp"
#include "sync/pull_rules.hpp"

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
// Builds the router, starts the side tasks and serves; it never returns
// while a server is serving.
void run() {
    const auto& server = setting::ServerSetting;

    // As many connections as the system allows: a refusal leaves the soft limit as it was.
    http::RaiseDescriptorLimit();

    // 1. Router. It lives as long as the process: the HTTPS task may serve with it.
    static std::unique_ptr<http::Router> router;
    try {
        router = routes::InitRouter();
    } catch (const core::StartupError& err) {
        core::ConsoleLine(err.what());
        core::FlushConsole();
        std::_Exit(1);
    }
    // From here the requests' lines leave in large writes (the route list
    // above went through stdio at once). Test servers ask for every line at
    // once, so that what they read after a reply is all there.
    const char* writeThrough = std::getenv("TMR_CONSOLE_WRITE_THROUGH");
    if (!writeThrough || std::string_view(writeThrough) != "1") core::BufferConsole();

    // 2. The push schedule of the outside system, only for exactly "1".
    if (synchro::ExchangeOn(server.HOXEL)) synchro::CronHOXEL();

    // 3. HTTP server record.
    http::ServerOptions httpOptions;
    httpOptions.port = static_cast<unsigned short>(server.HttpPort);
    httpOptions.readTimeout = server.ReadTimeout;
    httpOptions.writeTimeout = server.WriteTimeout;
    std::string httpAddress(1, ':');
    httpAddress += std::to_string(server.HttpPort);

    // 4. Discovery responder.
    std::string serviceName = TrimBlanks(server.Mdns_servicename);
    if (!serviceName.empty()) {
        std::thread([serviceName, port = server.Mdns_serviceport] { mdns::Mdns(serviceName, static_cast<int>(port)); })
            .detach();
    }

    // 5. HTTPS address, with the time-outs of HTTP (and one for the handshake).
    http::ServerOptions httpsOptions;
    httpsOptions.port = static_cast<unsigned short>(server.HttpsPort);
    httpsOptions.readTimeout = server.ReadTimeout;
    httpsOptions.writeTimeout = server.WriteTimeout;
    httpsOptions.tls = true;
    httpsOptions.certFile = server.CrtPath;
    httpsOptions.keyFile = server.KeyPath;
    std::string httpsAddress(1, ':');
    httpsAddress += std::to_string(server.HttpsPort);

    // 6. Serve by the Https mode.
    if (server.Https == 1) {
        core::ConsoleLine("[info] start https server listening port " + httpsAddress);
        ServeQuietly(*router, httpsOptions, server.HttpsPort);
    } else if (server.Https == 2) {
        core::ConsoleLine("[info] start https & http  server listening port https " + httpsAddress + ", http " +
                          httpAddress);
        std::thread([httpsOptions, port = server.HttpsPort] { ServeQuietly(*router, httpsOptions, port); }).detach();
        ServeQuietly(*router, httpOptions, server.HttpPort);
    } else {
        core::ConsoleLine("[info] start https server listening port " + httpAddress);
        ServeQuietly(*router, httpOptions, server.HttpPort);
    }
}

class Program : public service::Interface {
public:
    void Start() override {
        // The serial-port reader task, with the positioning routes that the router binds by the same setting.
        const auto& port = setting::CommSetting.PortName;
        if (!port.empty()) reader_ = std::make_unique<synchro::BeaconReader>(synchro::Positioning(), port);
        std::thread(run).detach();
    }
    void Stop() override {
        core::WriteOut("程序被关闭\n");
        reader_.reset();
    }

private:
    std::unique_ptr<synchro::BeaconReader> reader_;
};

[[noreturn]] void Exit(int status) {
    core::FlushConsole();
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
        // The id-worker node, unique among the instances on this database.
        restful::ClaimIdWorkerNode();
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
        core::WriteOut(std::string(err.what()) + " service.New() err " + err.what() + "\n");
        Exit(1);
    }

    // 5. Command words: the first word only, exact case.
    std::string word = argc > 1 ? argv[1] : "";
    auto commandWord = [](const char* label, auto action) {
        try {
            action();
            core::WriteOut(std::string(label) + " success\n");
        } catch (const core::Error& err) {
            core::WriteOut(std::string(label) + " err " + err.what() + "\n");
        }
        Exit(0);  // whatever the outcome
    };
    if (word == "install") commandWord("install", [&] { svc->Install(); });
    if (word == "remove") commandWord("Uninstall", [&] { svc->Uninstall(); });

    // 6. Run until stopped.
    svc->Run();
    Exit(0);
}
