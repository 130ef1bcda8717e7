#include "core/service.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <thread>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "core/error.hpp"

extern char** environ;

namespace service {

namespace {

std::string UnitDir() {
    const char* dir = std::getenv("TMR_SYSTEMD_UNIT_DIR");
    return dir && *dir ? dir : "/etc/systemd/system";
}

// The systemctl command, or empty when the machine has none.
std::string Systemctl() {
    if (const char* cmd = std::getenv("TMR_SYSTEMCTL"); cmd && *cmd) return cmd;
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

// The commands whose journal tells why a unit failed; replaced by the environment (tests).
std::string Journalctl() {
    if (const char* cmd = std::getenv("TMR_JOURNALCTL"); cmd && *cmd) return cmd;
    return "journalctl";
}

struct Outcome {
    int status = -1;     // the exit status; -1 when it did not exit
    std::string output;  // standard output, when captured
};

// Runs the command without a shell, its standard output read when `capture`;
// throws core::Error when it cannot be started.
Outcome Spawn(const std::vector<std::string>& args, bool capture) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            throw core::Error(std::string("pipe: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome out;
    if (capture) ::close(pipeFds[1]);
    if (rc != 0) {
        if (capture) ::close(pipeFds[0]);
        throw core::Error(args[0] + ": " + std::strerror(rc));
    }
    if (capture) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.output.append(buf, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Runs the command without a shell; throws core::Error when it fails.
void RunCommand(const std::vector<std::string>& args) {
    Outcome out = Spawn(args, false);
    if (out.status != 0) {
        std::string text;
        for (const auto& a : args) {
            if (!text.empty()) text += ' ';
            text += a;
        }
        throw core::Error(text + ": exit status " + std::to_string(out.status));
    }
}

// Waits for a started unit to be active, or to have failed: its state then.
// A unit that systemd restarts after a failure is "activating" meanwhile.
std::string SettledState(const std::string& systemctl, const std::string& unit) {
    std::string state;
    for (int i = 0; i < 50; ++i) {
        state = Spawn({systemctl, "is-active", unit}, true).output;
        while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
        if (state != "activating" && state != "reloading") return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return state;
}

// The journal's last lines of the unit: why it failed, for whoever ran install.
std::string JournalTail(const std::string& unit) {
    try {
        Outcome out = Spawn({Journalctl(), "--no-pager", "-n", "20", "-u", unit}, true);
        return out.output;
    } catch (const core::Error& e) {
        return std::string("(no journal: ") + e.what() + ")\n";
    }
}

// Unit names allow letters, digits and ":-_.\@"; anything else could leave the unit directory.
bool ValidUnitName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (!std::isalnum(c) && std::strchr(":-_.\\@", c) == nullptr) return false;
    }
    return true;
}

// One line of a unit file: line breaks would start directives of their own.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// A path in a unit file: quoted when it holds blanks, "%" doubled (a specifier otherwise).
std::string Quoted(const std::string& path) {
    std::string out;
    for (char c : OneLine(path)) {
        if (c == '%') out += '%';
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out.find_first_of(" \t\"\\") == std::string::npos ? out : "\"" + out + "\"";
}

// The service's user: its own, named as the service, unless the environment names one (tests).
std::string ServiceUser(const std::string& name) {
    if (const char* user = std::getenv("TMR_SERVICE_USER"); user && *user) return user;
    return name;
}

struct Owner {
    uid_t uid;
    gid_t gid;
};

std::optional<Owner> FindUser(const std::string& user) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    return Owner{found->pw_uid, found->pw_gid};
}

// A system user without a login or a home of its own, made when missing.
Owner EnsureUser(const std::string& user) {
    if (auto found = FindUser(user)) return *found;
    const char* cmd = std::getenv("TMR_USERADD");
    std::string useradd = cmd && *cmd ? cmd : "useradd";
    RunCommand({useradd, "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                "/usr/sbin/nologin", user});
    if (auto found = FindUser(user)) return *found;
    throw core::Error("user " + user + " was not made");
}

// Gives a directory and what it holds to the service's user (links themselves, never their targets).
void GiveTree(const std::string& root, const Owner& owner) {
    auto give = [&](const std::filesystem::path& p) {
        if (::lchown(p.c_str(), owner.uid, owner.gid) != 0) {
            throw core::Error("chown " + p.string() + ": " + std::strerror(errno));
        }
    };
    give(root);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        give(it->path());
    }
    if (ec) throw core::Error("chown " + root + ": " + ec.message());
}

std::string ExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) throw core::Error(std::string("readlink /proc/self/exe: ") + std::strerror(errno));
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::unique_ptr<Service> Service::New(Interface& program, Config config) {
    if (config.Name.empty()) throw core::Error("service name must not be empty");
    if (!ValidUnitName(config.Name)) throw core::Error("service name \"" + config.Name + "\" is not a valid unit name");
    return std::unique_ptr<Service>(new Service(program, std::move(config)));
}

std::string Service::UnitPath() const { return UnitDir() + "/" + config_.Name + ".service"; }

std::string Service::UnitText(const std::string& exe, const std::string& dir, const std::string& user) const {
    std::string description = config_.Description.empty() ? config_.DisplayName : config_.Description;
    std::string unit;
    unit += "[Unit]\n";
    unit += "Description=" + OneLine(description) + "\n";
    unit += "Wants=network-online.target\n";
    unit += "After=network-online.target mariadb.service\n\n";
    unit += "[Service]\n";
    // Started once the server listens: a port in use fails the start, not later.
    unit += "Type=notify\n";
    unit += "NotifyAccess=main\n";
    unit += "User=" + user + "\n";
    unit += "Group=" + user + "\n";
    unit += "ExecStart=\"" + OneLine(exe) + "\"\n";
    unit += "ExecReload=/bin/kill -HUP $MAINPID\n";
    unit += "WorkingDirectory=" + OneLine(dir) + "\n";
    unit += "Restart=on-failure\n";
    unit += "RestartSec=5\n";
    // The requests in flight get the server's own grace, and a little more.
    unit += "TimeoutStopSec=" + std::to_string(config_.StopTimeout.count() + 5) + "\n";
    unit += "LimitNOFILE=65536\n";
    unit += "UMask=0027\n";
    // The server needs its files, the network and nothing else of the machine.
    unit += "NoNewPrivileges=yes\n";
    unit += "ProtectSystem=strict\n";
    if (!config_.WritablePaths.empty()) {
        unit += "ReadWritePaths=";
        for (size_t i = 0; i < config_.WritablePaths.size(); ++i) {
            if (i) unit += ' ';
            unit += Quoted(config_.WritablePaths[i]);
        }
        unit += "\n";
    }
    unit += "PrivateTmp=yes\n";
    unit += "ProtectHome=yes\n";
    if (config_.SerialPort) {
        unit += "SupplementaryGroups=dialout\n";
    } else {
        unit += "PrivateDevices=yes\n";
    }
    if (config_.LowPort) {
        unit += "AmbientCapabilities=CAP_NET_BIND_SERVICE\n";
        unit += "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n";
    } else {
        unit += "CapabilityBoundingSet=\n";
    }
    unit += "ProtectKernelTunables=yes\n";
    unit += "ProtectKernelModules=yes\n";
    unit += "ProtectKernelLogs=yes\n";
    unit += "ProtectControlGroups=yes\n";
    unit += "ProtectClock=yes\n";
    unit += "ProtectHostname=yes\n";
    unit += "ProtectProc=invisible\n";
    unit += "RestrictNamespaces=yes\n";
    unit += "RestrictRealtime=yes\n";
    unit += "RestrictSUIDSGID=yes\n";
    unit += "LockPersonality=yes\n";
    unit += "MemoryDenyWriteExecute=yes\n";
    unit += "RemoveIPC=yes\n";
    // Netlink lists the interfaces for the discovery responder.
    unit += "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\n";
    unit += "SystemCallArchitectures=native\n";
    // @resources stays: the server raises its own descriptor limit. A refused call fails, never kills.
    unit += "SystemCallFilter=@system-service\n";
    unit += "SystemCallFilter=~@privileged\n";
    unit += "SystemCallErrorNumber=EPERM\n\n";
    unit += "[Install]\n";
    unit += "WantedBy=multi-user.target\n";
    return unit;
}

void Service::Install() {
    std::string path = UnitPath();
    if (std::filesystem::exists(path)) throw core::Error("service " + config_.Name + " already exists");
    std::string exe = ExecutablePath();
    std::string dir = std::filesystem::path(exe).parent_path().string();
    std::string user = ServiceUser(config_.Name);
    Owner owner = EnsureUser(user);
    for (const auto& writable : config_.WritablePaths) {
        std::error_code ec;
        std::filesystem::create_directories(writable, ec);
        if (ec) throw core::Error("mkdir " + writable + ": " + ec.message());
        GiveTree(writable, owner);
    }
    std::string unit = UnitText(exe, dir, user);
    {
        std::ofstream out(path, std::ios::trunc);
        if (!out) throw core::Error("open " + path + ": " + std::strerror(errno));
        out << unit;
        out.close();
        if (!out) throw core::Error("write " + path + ": " + std::strerror(errno));
    }
    std::string systemctl = Systemctl();
    if (!systemctl.empty()) {
        std::string name = config_.Name + ".service";
        try {
            RunCommand({systemctl, "daemon-reload"});
            RunCommand({systemctl, "enable", name});
            Outcome started = Spawn({systemctl, "start", name}, false);
            std::string state = started.status == 0 ? SettledState(systemctl, name) : "failed";
            if (state != "active") {
                throw core::Error(name + " did not start (" + state + "); the journal's last lines:\n" +
                                  JournalTail(name));
            }
        } catch (...) {
            // Never leave a half-installed service, nor one that restarts for ever.
            for (const char* undo : {"stop", "disable"}) {
                try {
                    RunCommand({systemctl, undo, name});
                } catch (const core::Error&) {
                }
            }
            std::filesystem::remove(path);
            try {
                RunCommand({systemctl, "daemon-reload"});
            } catch (const core::Error&) {
            }
            throw;
        }
    }
}

void Service::Uninstall() {
    std::string path = UnitPath();
    if (!std::filesystem::exists(path)) throw core::Error("service " + config_.Name + " is not installed");
    std::string systemctl = Systemctl();
    std::string name = config_.Name + ".service";
    if (!systemctl.empty()) {
        RunCommand({systemctl, "stop", name});
        RunCommand({systemctl, "disable", name});
    }
    std::error_code ec;
    if (!std::filesystem::remove(path, ec) || ec) throw core::Error("remove " + path + ": " + ec.message());
    if (!systemctl.empty()) RunCommand({systemctl, "daemon-reload"});
}

void Notify(const char* state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || (path[0] != '/' && path[0] != '@')) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    size_t length = std::strlen(path);
    if (length >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path, length);
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // an abstract socket
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    [[maybe_unused]] auto sent = ::sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                                          static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
}

void Service::Run() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    program_.Start();
    // Start returns once the servers listen (a failure ended the process).
    Notify("READY=1");
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == SIGHUP) {
            program_.Reload();
            continue;
        }
        break;
    }
    Notify("STOPPING=1");
    program_.Stop();
}

int WaitForStopSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    return sig;
}

void BlockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace service
