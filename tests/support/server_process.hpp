#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/program_dir.hpp"

namespace testsupport {

class TestDatabase;

// A database of this test binary's own for the servers it starts, made on first use.
const TestDatabase& SharedDatabase();

// The real server binary started in a program directory. Its standard output
// and error go to files there (a busy server never blocks on a full pipe).
// Stopped with SIGTERM when destroyed.
class ServerProcess {
public:
    explicit ServerProcess(const ProgramDir& program, const std::vector<std::string>& args = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // True once 127.0.0.1:port accepts connections; false after the time-out or when the process ended.
    bool WaitForPort(int port, int timeoutMs = 15000);
    // The exit status once the process has ended within the time-out.
    std::optional<int> WaitForExit(int timeoutMs = 15000);
    // Waits until standard error holds `text`; false after the time-out.
    bool WaitForStderr(const std::string& text, int timeoutMs = 15000);
    bool Running();
    // SIGTERM, then SIGKILL after a while; the exit status.
    int Stop();

    int Pid() const { return pid_; }
    std::string Stdout() const;
    std::string Stderr() const;

private:
    const ProgramDir& program_;
    int pid_ = -1;
    std::optional<int> status_;
};

// A program directory with working settings (and `overrides`) over the shared
// test database, and the server listening on its HTTP port.
struct RunningServer {
    explicit RunningServer(const ProgramDir::Settings& overrides = {});

    int Port() const { return program.httpPort(); }

    ProgramDir program;
    std::optional<ServerProcess> process;
};

}  // namespace testsupport
