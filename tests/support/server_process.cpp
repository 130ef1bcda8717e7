/*
 * Runs the server binary as a child process with its output in two files of the program directory.
 * The constructor returns without waiting for the server to be ready; WaitForPort or WaitForStderr
 * tells when it is, and RunningServer makes that wait part of its construction. The waits all go
 * through Running, the one place that reaps the child and stores status_. Once status_ is set, the
 * pid is neither signalled nor waited for again.
 */
#include "support/server_process.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/http_client.hpp"
#include "support/test_db.hpp"

namespace testsupport {

// The static is built on the first call and destroyed at program exit, so a binary that never asks
// for it creates no database.
const TestDatabase& SharedDatabase() {
    static TestDatabase db("http");
    return db;
}

// The program directory is held by reference and must outlive this object; RunningServer ensures
// that by declaring program before process. The parent-death signal below is tied to the thread
// that forks, so construct this on a thread that lasts as long as the server is needed.
ServerProcess::ServerProcess(const ProgramDir& program, const std::vector<std::string>& args) : program_(program) {
    std::string binary = program.binary();
    std::string workDir = program.dir().dir();
    std::string out = workDir + "stdout.txt";
    std::string err = workDir + "stderr.txt";
    std::vector<std::string> copies(args);
    // argv points into binary and copies, so neither may change between here and the exec.
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The server ends with the test binary, also when a fixture is never destroyed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If it was gone already,
        // getppid gives another pid and the child leaves at once.
        if (::getppid() != parent) ::_exit(127);
        if (::chdir(workDir.c_str()) != 0) ::_exit(127);
        // Console lines on the file at once, so a test reads all of them right
        // after a reply; a test of the buffering sets "0" before it starts one.
        ::setenv("TMR_CONSOLE_WRITE_THROUGH", "1", 0);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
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
    // WNOHANG makes this a poll that gives 0 while the child runs. The status is stored because a
    // child can be reaped only once; death by SIGTERM (15) is stored as 128 + 15 = 143.
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

bool ServerProcess::WaitForPort(int port, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (PortOpen(static_cast<unsigned short>(port))) return true;
        // A server that fails at startup ends the wait here instead of using up the time-out.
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
        // The server may write its last lines between the read above and its exit, so the file is
        // read once more after the end.
        if (!Running()) return Stderr().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int ServerProcess::Stop() {
    if (Running()) {
        ::kill(pid_, SIGTERM);
        // This tests whether the optional holds a status, so an exit with 0 counts as ended and is
        // not followed by SIGKILL.
        if (!WaitForExit(5000)) {
            ::kill(pid_, SIGKILL);
            WaitForExit(5000);
        }
    }
    // -1 means that the child was not seen to end, even after SIGKILL.
    return status_.value_or(-1);
}

std::string ServerProcess::Stdout() const { return program_.dir().Read("stdout.txt"); }
std::string ServerProcess::Stderr() const { return program_.dir().Read("stderr.txt"); }

RunningServer::RunningServer(const ProgramDir::Settings& overrides) : program(overrides, &SharedDatabase()) {
    process.emplace(program);
    // The exception carries the server's standard error as the likely reason. Throwing here still
    // destroys process, which stops a server that runs but does not listen.
    if (!process->WaitForPort(program.httpPort())) {
        throw std::runtime_error("the server did not listen on port " + std::to_string(program.httpPort()) + ": " +
                                 process->Stderr());
    }
}

}  // namespace testsupport
