// The program's entry: the start-up order, the command words and the start-up task.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/mdns.hpp"
#include "core/metrics.hpp"
#include "core/service.hpp"
#include "core/setting.hpp"
#include "db/statement_watch.hpp"
#include "files/store.hpp"
#include "http/metrics_listener.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "restful/node_keeper.hpp"
#include "restful/setup.hpp"
#include "routes.hpp"
#include "synchro/beacon_link.hpp"
#include "synchro/beacon_reader.hpp"
#include "synchro/cron_hoxel.hpp"
#include "synchro/pull_rules.hpp"

namespace {

std::string TrimBlanks(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

[[noreturn]] void Exit(int status) {
    logging::Flush();
    core::FlushConsole();
    // Detached tasks may still be serving: end without running static destructors under them.
    std::_Exit(status);
}

// A start-up that cannot go on: the cause on the console and, once it is
// open, in the log file; then a failure status for the service manager.
[[noreturn]] void StartupFailed(const std::string& cause) {
    core::ConsoleLine(cause);
    logging::Error("start-up failed:", cause);
    Exit(1);
}

std::string Address(const std::string& host, long long port) {
    std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    text += ':';
    text += std::to_string(port);
    return text;
}

// A port that the server listens on must be set: 0 would listen on any free port.
http::ServerOptions Listening(const char* key, long long port) {
    if (port <= 0 || port > 65535) {
        throw core::StartupError("server: " + std::string(key) + " = " + std::to_string(port) + " in " +
                                 setting::CurrentPath + "conf/app.ini is not a port to listen on (1 to 65535)");
    }
    const auto& server = setting::ServerSetting;
    http::ServerOptions options;
    options.port = static_cast<unsigned short>(port);
    options.readTimeout = server.ReadTimeout;
    options.writeTimeout = server.WriteTimeout;
    return options;
}

// The servers of the process, listening before anything is announced, so that
// a port in use or an unreadable certificate ends start-up with its cause.
class Servers {
public:
    // Throws core::StartupError (listening failed) with the cause. With Https
    // 2 an HTTPS server that cannot listen is an error of its own: HTTP serves on.
    void Listen(const http::Router& router) {
        const auto& server = setting::ServerSetting;
        if (server.Https == 1 || server.Https == 2) {
            http::ServerOptions https = Listening("HttpsPort", server.HttpsPort);
            https.tls = true;
            https.certFile = server.CrtPath;
            https.keyFile = server.KeyPath;
            try {
                Add(router, https, "https " + Address("", server.HttpsPort), "HttpsPort");
                metrics::SetListening("https", true);
            } catch (const core::StartupError& e) {
                if (server.Https == 1) throw;
                metrics::SetListening("https", false);
                core::ConsoleLine(std::string("[error] https not serving, http goes on: ") + e.what());
                logging::Error("https not serving, http goes on:", e.what());
            }
        }
        if (server.Https != 1) {
            Add(router, Listening("HttpPort", server.HttpPort), "http " + Address("", server.HttpPort), "HttpPort");
            metrics::SetListening("http", true);
        }
        if (!server.MetricsAddr.empty()) {
            std::string key = "MetricsAddr = " + server.MetricsAddr;
            try {
                metricsRouter_ = http::MetricsRouter();
                http::ServerOptions options = http::MetricsListenOptions(server.MetricsAddr);
                Add(*metricsRouter_, options, "metrics " + Address(options.host, options.port), key);
            } catch (const core::StartupError&) {
                throw;
            } catch (const core::Error& e) {
                throw core::StartupError("server: " + key + ": " + e.what());
            }
        }
    }

    // Each server on a thread of its own; they serve until Shutdown.
    void Serve() {
        for (auto& s : servers_) std::thread([server = s.get()] { server->Serve(); }).detach();
    }

    // Stops accepting and waits for the requests in flight, at most `grace` in all.
    bool Shutdown(std::chrono::milliseconds grace) {
        auto end = std::chrono::steady_clock::now() + grace;
        std::vector<std::thread> stopping;
        stopping.reserve(servers_.size());
        std::atomic<bool> all{true};
        for (auto& s : servers_) {
            stopping.emplace_back([&all, end, server = s.get()] {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                if (!server->Shutdown(std::max(left, std::chrono::milliseconds(0)), db::StopAllStatements)) all = false;
            });
        }
        for (auto& t : stopping) t.join();
        return all;
    }

    const std::string& Addresses() const { return addresses_; }

private:
    // `key` names the setting to mend when the listen fails.
    void Add(const http::Router& router, const http::ServerOptions& options, const std::string& shown,
             const std::string& key) {
        auto server = std::make_unique<http::Server>(router, options);
        try {
            server->Listen();
        } catch (const core::Error& e) {
            std::string cause = e.what();
            std::string advice = cause.find("in use") != std::string::npos
                                     ? " (another process holds the port: stop it, or set another " + key + ")"
                                     : "";
            throw core::StartupError("server: " + key + ": " + cause + advice);
        }
        servers_.push_back(std::move(server));
        if (!addresses_.empty()) addresses_ += ", ";
        addresses_ += shown;
    }

    std::vector<std::unique_ptr<http::Server>> servers_;
    std::unique_ptr<http::Router> metricsRouter_;
    std::string addresses_;
};

// start-up task
// Builds the router, starts the side tasks and listens; a failure ends the
// process with its cause. The servers then serve on threads of their own.
void run(Servers& servers) {
    const auto& server = setting::ServerSetting;

    // As many connections as the system allows: a refusal leaves the soft limit as it was.
    http::RaiseDescriptorLimit();

    // 1. Router. It lives as long as the process: the servers serve with it.
    static std::unique_ptr<http::Router> router;
    try {
        router = routes::InitRouter();
        servers.Listen(*router);
    } catch (const core::StartupError& err) {
        StartupFailed(err.what());
    }
    // From here the requests' lines, on the console and in the log file, leave
    // in large writes (the route list above went through stdio at once). Test
    // servers ask for every line at once, so that what they read after a reply
    // is all there.
    const char* writeThrough = std::getenv("TMR_CONSOLE_WRITE_THROUGH");
    if (!writeThrough || std::string_view(writeThrough) != "1") {
        core::BufferConsole();
        logging::BufferLines();
    }

    // 2. The push schedule of the outside system, only for exactly "1".
    if (synchro::ExchangeOn(server.HOXEL)) synchro::CronHOXEL();

    // 3. HTTP server record: listening already.
    std::string httpAddress(1, ':');
    httpAddress += std::to_string(server.HttpPort);

    // 4. Discovery responder.
    std::string serviceName = TrimBlanks(server.Mdns_servicename);
    if (!serviceName.empty()) {
        std::thread([serviceName, port = server.Mdns_serviceport] { mdns::Mdns(serviceName, static_cast<int>(port)); })
            .detach();
    }

    // 5. HTTPS address.
    std::string httpsAddress(1, ':');
    httpsAddress += std::to_string(server.HttpsPort);

    // 6. Serve by the Https mode.
    if (server.Https == 1) {
        core::ConsoleLine("[info] start https server listening port " + httpsAddress);
    } else if (server.Https == 2) {
        core::ConsoleLine("[info] start https & http  server listening port https " + httpsAddress + ", http " +
                          httpAddress);
    } else {
        core::ConsoleLine("[info] start https server listening port " + httpAddress);
    }
    logging::Info("start", "tmr-server", metrics::Version(), "pid", static_cast<long long>(::getpid()), "listening",
                  servers.Addresses());
    servers.Serve();
}

class Program : public service::Interface {
public:
    void Start() override {
        // The serial-port reader task, with the positioning routes that the router binds by the same setting.
        const auto& port = setting::CommSetting.PortName;
        if (!port.empty()) reader_ = std::make_unique<synchro::BeaconReader>(synchro::Positioning(), port);
        run(servers_);
    }
    void Stop() override {
        core::WriteOut("程序被关闭\n");
        auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(setting::ServerSetting.ShutdownTimeout);
        logging::Info("stopping: no new connections; waiting for the requests in flight, at most",
                      std::to_string(grace.count() / 1000) + "s");
        core::FlushConsole();
        // A second stop signal while the requests finish ends the process at once.
        std::thread([] {
            int sig = service::WaitForStopSignal();
            logging::Error("stop: second signal", sig, "- ending at once");
            Exit(128 + sig);
        }).detach();
        bool finished = servers_.Shutdown(grace);
        reader_.reset();
        if (finished) {
            logging::Info("stop: every request answered");
        } else {
            logging::Error("stop: connections still open after", std::to_string(grace.count() / 1000) + "s",
                           "were closed");
        }
    }
    void Reload() override {
        if (logging::Reopen()) logging::Info("SIGHUP: log file reopened");
    }

private:
    std::unique_ptr<synchro::BeaconReader> reader_;
    Servers servers_;
};

// What the settings file holds that start-up goes on without, on the console.
void WarnOnConsole() {
    for (const auto& warning : setting::Warnings()) core::ConsoleLine("setting.Setup, WARNING: " + warning);
}

void CheckSecrets() {
    // A token signed with an empty key can be forged by anyone.
    if (setting::AppSetting.JwtSecret.empty()) {
        throw core::StartupError("setting.Setup, JwtSecret is empty in 'conf/app.ini': refusing to sign tokens with an empty key");
    }
}

// The service record, with what the unit needs to know of the settings.
service::Config ServiceRecord() {
    const auto& server = setting::ServerSetting;
    const auto& app = setting::AppSetting;
    service::Config config{server.ServerName, server.DisplayName, server.Description, {}, false, false,
                           server.ShutdownTimeout};
    config.WritablePaths.push_back(logging::Directory(setting::CurrentPath));
    // An empty save path is the program directory itself, which stays read-only.
    for (const std::string* savePath : {&app.FileSavePath, &app.ImageSavePath, &app.ThumbnailSavePath}) {
        if (!savePath->empty()) config.WritablePaths.push_back(files::SaveRoot(*savePath));
    }
    auto low = [](long long port) { return port > 0 && port < 1024; };
    config.LowPort = (server.Https != 1 && low(server.HttpPort)) ||
                     ((server.Https == 1 || server.Https == 2) && low(server.HttpsPort));
    config.SerialPort = !setting::CommSetting.PortName.empty();
    return config;
}

constexpr char kUsage[] =
    "usage: tmr-server [install | remove]\n"
    "  (no word)  run in the console until SIGINT or SIGTERM; SIGHUP reopens the log file\n"
    "  install    write, enable and start the systemd unit of this executable\n"
    "  remove     stop, disable and delete that unit\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Settings: conf/app.ini in the directory of the executable.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string word = argc > 1 ? argv[1] : "";
    if (word == "--help" || word == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (word == "--version") {
        std::printf("tmr-server %s\n", TMR_VERSION);
        return 0;
    }
    metrics::SetBuild(TMR_VERSION);
    // Before any thread starts, so that every thread leaves them to the service's wait.
    service::BlockStopSignals();
    setting::SetProgramPath(argc > 0 ? argv[0] : "");

    // Settings read, the log file not yet open: a failure then opens it, since
    // the settings already say where it lies.
    bool logTried = false;
    auto openLog = [&logTried] {
        logTried = true;
        logging::Setup();
        for (const auto& warning : setting::Warnings()) logging::Warning("setting.Setup:", warning);
        for (const auto& p : setting::ResolvedPaths()) logging::Info("setting", p.key, "=", p.value, "->", p.path);
    };
    try {
        // 1. Settings (and the id worker).
        try {
            setting::Setup("");
        } catch (const core::StartupError&) {
            WarnOnConsole();
            throw;
        }
        WarnOnConsole();
        CheckSecrets();
        // 2. Log file, before the database, so that a database that cannot be
        // reached is in the log file too.
        openLog();
        // 3. Database.
        restful::Setup();
        // The id-worker node, unique among the instances on this database.
        restful::ClaimIdWorkerNode();
        // Uploads make only the last level of their directory.
        files::MakeSaveRoots();
    } catch (const core::StartupError& err) {
        if (!logTried && setting::Loaded()) {
            try {
                openLog();
            } catch (const core::Error& e) {
                core::ConsoleLine(e.what());  // the log cannot say it: the console alone does
            }
        }
        StartupFailed(err.what());
    }

    // 4. Service object.
    Program program;
    std::unique_ptr<service::Service> svc;
    try {
        svc = service::Service::New(program, ServiceRecord());
    } catch (const core::Error& err) {
        core::WriteOut(std::string(err.what()) + " service.New() err " + err.what() + "\n");
        logging::Error("start-up failed:", err.what());
        Exit(1);
    }

    // 5. Command words: the first word only, exact case.
    auto commandWord = [](const char* label, auto action) {
        try {
            action();
            core::WriteOut(std::string(label) + " success\n");
        } catch (const core::Error& err) {
            core::WriteOut(std::string(label) + " err " + err.what() + "\n");
            Exit(1);  // a script or a package hook sees the failure
        }
        Exit(0);
    };
    if (word == "install") commandWord("install", [&] { svc->Install(); });
    if (word == "remove") commandWord("Uninstall", [&] { svc->Uninstall(); });

    // 6. Run until stopped.
    svc->Run();
    logging::Info("stopped");
    Exit(0);
}
