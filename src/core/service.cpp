#include "core/service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Runs the command without a shell; throws core::Error when it fails.
void RunCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) throw core::Error(args[0] + ": " + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string text;
        for (const auto& a : args) {
            if (!text.empty()) text += ' ';
            text += a;
        }
        throw core::Error(text + ": exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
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

void Service::Install() {
    std::string path = UnitPath();
    if (std::filesystem::exists(path)) throw core::Error("service " + config_.Name + " already exists");
    std::string exe = ExecutablePath();
    std::string dir = std::filesystem::path(exe).parent_path().string();
    std::string description = config_.Description.empty() ? config_.DisplayName : config_.Description;

    std::string unit;
    unit += "[Unit]\n";
    unit += "Description=" + OneLine(description) + "\n";
    unit += "After=network-online.target\n\n";
    unit += "[Service]\n";
    unit += "ExecStart=\"" + OneLine(exe) + "\"\n";
    unit += "WorkingDirectory=" + OneLine(dir) + "\n";
    unit += "Restart=on-failure\n";
    unit += "RestartSec=5\n\n";
    unit += "[Install]\n";
    unit += "WantedBy=multi-user.target\n";

    {
        std::ofstream out(path, std::ios::trunc);
        if (!out) throw core::Error("open " + path + ": " + std::strerror(errno));
        out << unit;
        out.close();
        if (!out) throw core::Error("write " + path + ": " + std::strerror(errno));
    }
    std::string systemctl = Systemctl();
    if (!systemctl.empty()) {
        try {
            RunCommand({systemctl, "daemon-reload"});
            RunCommand({systemctl, "enable", config_.Name + ".service"});
        } catch (...) {
            std::filesystem::remove(path);  // never leave a half-installed service
            throw;
        }
    }
}

void Service::Uninstall() {
    std::string path = UnitPath();
    if (!std::filesystem::exists(path)) throw core::Error("service " + config_.Name + " is not installed");
    std::string systemctl = Systemctl();
    if (!systemctl.empty()) RunCommand({systemctl, "disable", config_.Name + ".service"});
    std::error_code ec;
    if (!std::filesystem::remove(path, ec) || ec) throw core::Error("remove " + path + ": " + ec.message());
    if (!systemctl.empty()) RunCommand({systemctl, "daemon-reload"});
}

void Service::Run() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    program_.Start();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    program_.Stop();
}

void BlockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace service
