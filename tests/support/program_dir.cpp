#include "support/program_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/http_client.hpp"
#include "support/test_db.hpp"

namespace testsupport {

namespace fs = std::filesystem;

void IniSettings::Set(const std::string& section, const std::string& key, const std::string& value) {
    for (auto& [name, keys] : sections_) {
        if (name != section) continue;
        for (auto& [k, v] : keys) {
            if (k == key) {
                v = value;
                return;
            }
        }
        keys.emplace_back(key, value);
        return;
    }
    sections_.push_back({section, {{key, value}}});
}

std::string IniSettings::Text() const {
    std::string out;
    for (const auto& [name, keys] : sections_) {
        out += "[" + name + "]\n";
        for (const auto& [k, v] : keys) out += k + " = " + v + "\n";
        out += "\n";
    }
    return out;
}

IniSettings DefaultSettings(unsigned short httpPort, const std::string& databaseName) {
    DbServer db = DbServer::FromEnv();
    IniSettings s;
    s.Set("app", "JwtSecret", "test-secret-for-the-http-tests");
    s.Set("app", "RuntimeRootPath", "runtime/");
    s.Set("app", "FileSavePath", "uploads/file/");
    s.Set("app", "FileMaxSize", "10485760");
    s.Set("app", "FileAllowType", ".txt,.pdf,.xlsx,.png,.jpg");
    s.Set("app", "ImageSavePath", "uploads/images/");
    s.Set("app", "ImageMaxSize", "5");
    s.Set("app", "ThumbnailSavePath", "uploads/thumbnail/");
    s.Set("app", "ThumbnailMaxWidth", "200");
    s.Set("app", "ThumbnailMaxHeight", "200");
    s.Set("app", "LogSavePath", "logs/");
    s.Set("app", "LogSaveName", "log");
    s.Set("app", "LogFileExt", "log");
    s.Set("app", "TimeFormat", "20060102");
    s.Set("server", "RunMode", "release");
    s.Set("server", "HttpPort", std::to_string(httpPort));
    s.Set("server", "ReadTimeout", "60");
    s.Set("server", "WriteTimeout", "60");
    s.Set("server", "HttpsPort", "0");
    s.Set("server", "Https", "0");
    s.Set("server", "CrtPath", "conf/server.crt");
    s.Set("server", "KeyPath", "conf/server.key");
    s.Set("server", "ServerName", "tmr-test");
    s.Set("server", "DisplayName", "tmr test");
    s.Set("server", "Description", "tmr test");
    s.Set("server", "Mdns_servicename", "");
    s.Set("server", "Mdns_serviceport", "0");
    s.Set("server", "HOXEL", "0");
    s.Set("server", "OpenSqlNames", "");
    s.Set("database", "User", db.user);
    s.Set("database", "Password", db.password);
    s.Set("database", "Host", db.host + ":" + std::to_string(db.port));
    s.Set("database", "Name", databaseName);
    s.Set("database", "ShowSqlLog", "false");
    s.Set("database", "CacheApiSql", "false");
    s.Set("comm", "PortName", "");
    return s;
}

const std::string& SharedDatabaseName() {
    static std::unique_ptr<TestDatabase> db = std::make_unique<TestDatabase>("http");
    return db->name();
}

ProgramDir::ProgramDir() {
    std::string tmpl = (fs::temp_directory_path() / "tmr-prog-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
    fs::copy_file(TMR_SERVER_BINARY, path_ + "tmr-server");
    fs::permissions(path_ + "tmr-server", fs::perms::owner_all, fs::perm_options::add);
    WriteFile("dist/index.html", "<!doctype html><title>tmr</title><p>index</p>\n");
    WriteFile("dist/favicon.ico", std::string("\0\0\1\0icon", 8));
    WriteFile("dist/static/js/app.js", "console.log('app');\n");
    WriteFile("dist/static/css/app.css", "body{margin:0}\n");
    WriteFile("uploads/file/readme.txt", "a stored document\n");
    fs::create_directories(path_ + "conf");
    std::error_code ec;
    fs::path viewer = fs::path(TMR_SOURCE_DIR) / "node_modules" / "swagger-ui-dist";
    if (fs::is_directory(viewer, ec)) fs::copy(viewer, path_ + "swagger", fs::copy_options::recursive, ec);
}

ProgramDir::~ProgramDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void ProgramDir::WriteSettings(const IniSettings& settings) const { WriteFile("conf/app.ini", settings.Text()); }

void ProgramDir::WriteFile(const std::string& relative, const std::string& content) const {
    fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

std::string ProgramDir::ReadFile(const std::string& relative) const {
    std::ifstream in(fs::path(path_) / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ServerProcess::ServerProcess(const ProgramDir& dir, const std::vector<std::string>& args) : dir_(dir) {
    std::string binary = dir.Binary();
    std::string out = dir.Path() + "stdout.txt";
    std::string err = dir.Path() + "stderr.txt";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv;
        argv.push_back(binary.data());
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
}

ServerProcess::~ServerProcess() {
    if (Running()) Stop();
}

bool ServerProcess::Running() {
    if (status_) return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

bool ServerProcess::WaitForPort(unsigned short port, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (PortOpen(port)) return true;
        if (!Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::optional<int> ServerProcess::WaitForExit(int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (!Running()) return status_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

bool ServerProcess::WaitForStderr(const std::string& text, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (Stderr().find(text) != std::string::npos) return true;
        if (!Running()) return Stderr().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int ServerProcess::Stop() {
    if (Running()) {
        ::kill(pid_, SIGTERM);
        if (!WaitForExit(5000)) {
            ::kill(pid_, SIGKILL);
            WaitForExit(5000);
        }
    }
    return status_.value_or(-1);
}

std::string ServerProcess::Stdout() const { return dir_.ReadFile("stdout.txt"); }
std::string ServerProcess::Stderr() const { return dir_.ReadFile("stderr.txt"); }

RunningServer::RunningServer(const std::function<void(IniSettings&, unsigned short)>& configure) {
    port = FreePort();
    IniSettings settings = DefaultSettings(port, SharedDatabaseName());
    if (configure) configure(settings, port);
    dir.WriteSettings(settings);
    process.emplace(dir);
    if (!process->WaitForPort(port)) {
        throw std::runtime_error("server did not listen on port " + std::to_string(port) + ": " + process->Stderr());
    }
}

}  // namespace testsupport
