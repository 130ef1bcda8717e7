#include "core/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/console.hpp"
#include "core/control_escape.hpp"
#include "core/error.hpp"
#include "core/failure.hpp"
#include "core/file.hpp"
#include "core/setting.hpp"
#include "core/time_layout.hpp"

namespace logging {

namespace {

struct LogState {
    // Guards fd and path: shared by the lines' writes (the file is opened for
    // appending, so each write lands whole at its end), held alone to change them.
    std::shared_mutex lock;
    int fd = -1;
    std::string path;
    std::string programDir;
    std::function<void(int)> renewalHook;

    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::thread renewal;
};

LogState& State() {
    static LogState* state = new LogState;  // never destroyed: lines may come from any thread at exit
    return *state;
}

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Opens a new file by the settings and the current time; throws core::Error.
int OpenLogFile(const std::string& programDir, std::string& pathOut, std::string* dirOut = nullptr) {
    const auto& app = setting::AppSetting;
    std::string dir = Directory(programDir);
    std::string name = app.LogSaveName + core::FormatLayout(app.TimeFormat, LocalNow()) + "." + app.LogFileExt;
    int fd = file::MustOpen(name, dir);
    pathOut = dir + name;
    if (dirOut) *dirOut = dir;
    return fd;
}

void Renew() {
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    try {
        s.fd = OpenLogFile(s.programDir, s.path);
    } catch (const core::Error& e) {
        core::ConsoleLine(std::string("logging.Setup err: ") + e.what());
        core::FlushConsole();
        std::_Exit(1);
    }
    if (s.renewalHook) s.renewalHook(s.fd);
}

void RenewalLoop(std::chrono::milliseconds every) {
    auto& s = State();
    auto next = std::chrono::steady_clock::now() + every;
    for (;;) {
        {
            std::unique_lock wait(s.stopLock);
            if (s.stopSignal.wait_until(wait, next, [&] { return s.stopping; })) return;
        }
        if (auto failure = core::FailureText([] { Renew(); })) {
            core::ConsoleLine("logging.recover err: " + *failure);
            core::FlushConsole();
            std::_Exit(1);
        }
        next += every;
    }
}

}  // namespace

std::string ArgText(std::string_view v) { return std::string(v); }
std::string ArgText(const char* v) { return v ? std::string(v) : std::string("<nil>"); }
std::string ArgText(const std::string& v) { return v; }
std::string ArgText(bool v) { return v ? "true" : "false"; }
std::string ArgText(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, end) : std::string("NaN");
}
std::string ArgText(const std::exception& v) { return v.what(); }
std::string ArgText(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
std::string ArgText(const nlohmann::ordered_json& v) {
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FormatLine(Level level, std::string_view file, int line, const std::tm& local,
                       const std::vector<std::string>& args) {
    std::string out;
    out.reserve(64);
    out += '[';
    out += level == Level::Info ? "INFO" : level == Level::Warning ? "WARNING" : "ERROR";
    out += ']';
    if (!file.empty()) {
        auto slash = file.find_last_of("/\\");
        if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
        out += '[';
        out += file;
        out += ':';
        out += std::to_string(line);
        out += ']';
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    out += stamp;
    out += '[';
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        core::AppendEscapedControls(out, args[i]);
    }
    out += "]\n";
    return out;
}

void Write(Level level, const std::source_location& where, const std::vector<std::string>& args) {
    // The local time once a second per thread: the conversion takes a lock of the C library.
    thread_local std::time_t last = -1;
    thread_local std::tm local{};
    std::time_t now = std::time(nullptr);
    if (now != last) {
        localtime_r(&now, &local);
        last = now;
    }
    std::string line =
        FormatLine(level, where.file_name() ? where.file_name() : "", static_cast<int>(where.line()), local, args);
    auto& s = State();
    std::shared_lock guard(s.lock);
    if (s.fd < 0) return;
    // One write per line; a failed write (disk full) loses the line.
    [[maybe_unused]] auto n = ::write(s.fd, line.data(), line.size());
}

std::string Directory(const std::string& programDir) {
    const auto& app = setting::AppSetting;
    return setting::Under(setting::Under(programDir, app.RuntimeRootPath), app.LogSavePath);
}

void Setup() {
    std::string dir;
    try {
        dir = setting::GetCurrentPath();
    } catch (const core::Error&) {
        dir.clear();
    }
    Setup(dir);
}

void Setup(const std::string& programDir, std::chrono::milliseconds renewEvery) {
    auto& s = State();
    std::string logDir;
    {
        std::lock_guard guard(s.lock);
        s.programDir = programDir;
        try {
            s.fd = OpenLogFile(programDir, s.path, &logDir);
        } catch (const core::Error& e) {
            throw core::StartupError(std::string("logging.Setup err: ") + e.what());
        }
    }
    std::string line = logDir + "\n";
    core::WriteErr(line);
    {
        std::lock_guard guard(s.stopLock);
        s.stopping = false;
    }
    s.renewal = std::thread(RenewalLoop, renewEvery);
}

void Shutdown() {
    auto& s = State();
    {
        std::lock_guard guard(s.stopLock);
        s.stopping = true;
    }
    s.stopSignal.notify_all();
    if (s.renewal.joinable()) s.renewal.join();
    std::lock_guard guard(s.lock);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}

bool Reopen() {
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (s.fd < 0) return false;
    std::string path;
    int fd = -1;
    try {
        fd = OpenLogFile(s.programDir, path);
    } catch (const core::Error& e) {
        // The old file stays: a line written there is better than none.
        core::ConsoleLine(std::string("logging.Reopen err: ") + e.what());
        return false;
    }
    ::close(s.fd);
    s.fd = fd;
    s.path = std::move(path);
    if (s.renewalHook) s.renewalHook(s.fd);
    return true;
}

std::string CurrentFile() {
    auto& s = State();
    std::lock_guard guard(s.lock);
    return s.path;
}

void OnRenewal(std::function<void(int fd)> hook) {
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.renewalHook = std::move(hook);
}

}  // namespace logging
