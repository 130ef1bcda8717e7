#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// A child process with its standard output and error captured through pipes.
class Process {
public:
    // Runs `program` with `args` in `workDir`; `env` entries are added to (or replace) the environment.
    Process(const std::string& program, const std::vector<std::string>& args, const std::string& workDir = "",
            const std::map<std::string, std::string>& env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits until the captured output (stdout + stderr) contains `text`; false on time-out or exit.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Signal(int sig);
    // Waits for the exit (killing the child after the time-out) and answers everything it wrote.
    ProcessResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    pid_t pid() const { return pid_; }

private:
    void Pump(int timeoutMs);
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    ProcessResult result_;
    bool exited_ = false;
};

// Runs to completion.
ProcessResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& workDir = "",
                  const std::map<std::string, std::string>& env = {});

}  // namespace testsupport
