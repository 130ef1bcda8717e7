#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The settings file of a test run: section -> key -> value.
class IniSettings {
public:
    void Set(const std::string& section, const std::string& key, const std::string& value);
    std::string Text() const;

private:
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections_;
};

// Settings that start a server on `httpPort` over the test database server
// (database `databaseName`), in release mode and without the side tasks.
IniSettings DefaultSettings(unsigned short httpPort, const std::string& databaseName);

// A database of this test binary's own for the servers it starts, made on first use.
const std::string& SharedDatabaseName();

// A temporary program directory laid out as the server expects it: the
// executable, conf/app.ini, dist/ (index.html, favicon.ico, static/), uploads/,
// and the OpenAPI viewer's assets when they are installed. Removed afterwards.
class ProgramDir {
public:
    ProgramDir();
    ~ProgramDir();
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    // With a trailing "/".
    const std::string& Path() const { return path_; }
    std::string Binary() const { return path_ + "tmr-server"; }
    void WriteSettings(const IniSettings& settings) const;
    // Writes a file under the directory (parents made).
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;

private:
    std::string path_;
};

// The real server binary started in a program directory; its standard
// output and error go to files there. Stopped with SIGTERM when destroyed.
class ServerProcess {
public:
    explicit ServerProcess(const ProgramDir& dir, const std::vector<std::string>& args = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // True once 127.0.0.1:port accepts connections; false after the timeout or when the process ended.
    bool WaitForPort(unsigned short port, int timeoutMs = 15000);
    // The exit status once the process has ended within the timeout.
    std::optional<int> WaitForExit(int timeoutMs = 15000);
    // Waits until standard error holds `text`; false after the timeout.
    bool WaitForStderr(const std::string& text, int timeoutMs = 15000);
    bool Running();
    // SIGTERM, then SIGKILL after a while; the exit status.
    int Stop();

    std::string Stdout() const;
    std::string Stderr() const;

private:
    const ProgramDir& dir_;
    int pid_ = -1;
    std::optional<int> status_;
};

// A program directory with default settings and the server running on a free port.
struct RunningServer {
    // `configure` may change the settings before the start (the port is `port`).
    explicit RunningServer(const std::function<void(IniSettings&, unsigned short port)>& configure = {});

    ProgramDir dir;
    unsigned short port = 0;
    std::optional<ServerProcess> process;
};

}  // namespace testsupport
