/*
 * Runs a child program with its stdout and stderr on two pipes and gathers both texts in result_.
 * The constructor forks and execs; WaitFor and Finish drain the pipes through Pump, which marks a
 * finished stream by setting its descriptor to -1. Output accumulates over the object's life, so
 * WaitFor also matches text that came before the call. Finish reaps the child and sets exited_,
 * after which Signal and the destructor leave the pid alone.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                 const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        // The test runner may block signals; the child starts with a clean mask.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Status 126 tells a failed chdir from a failed exec, which gives 127. _exit skips the
        // exit handlers and the unflushed stdio buffers that fork copied from the test process.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its write ends: a pipe reports its end only when no write end is open,
    // so Pump would otherwise never see the streams finish.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

Process::~Process() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

// Makes one poll and at most one read per stream. A hang-up counts as readable, so output left in
// the pipe is still fetched before a read of 0 closes the descriptor. poll skips negative
// descriptors, so a finished stream can stay in the array.
void Process::Pump(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    if (n <= 0) return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        ssize_t got = read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            (i == 0 ? result_.out : result_.err).append(buf, static_cast<size_t>(got));
        } else {
            close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        }
    }
}

bool Process::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Searching comes before the end-of-stream check, so text from the last read still counts.
        // Each stream is searched alone: text split between stdout and stderr is not found.
        if (result_.out.find(text) != std::string::npos || result_.err.find(text) != std::string::npos) return true;
        if (outFd_ < 0 && errFd_ < 0) return false;
        Pump(50);
    }
    return false;
}

void Process::Signal(int sig) {
    if (!exited_) kill(pid_, sig);
}

ProcessResult Process::Finish(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((outFd_ >= 0 || errFd_ >= 0) && std::chrono::steady_clock::now() < deadline) Pump(50);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    exited_ = true;
    while (outFd_ >= 0 || errFd_ >= 0) Pump(50);
    // A child ended by SIGKILL (9) gives 128 + 9 = 137, the convention of shells.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result_;
}

ProcessResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                  const std::map<std::string, std::string>& env) {
    Process p(program, args, workDir, env);
    return p.Finish();
}

}  // namespace testsupport
