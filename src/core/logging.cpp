#include "core/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/console.hpp"
#include "core/control_escape.hpp"
#include "core/error.hpp"
#include "core/failure.hpp"
#include "core/file.hpp"
#include "core/line_batch.hpp"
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
    // Set once by BufferLines; from then on lines reach the file through it.
    std::atomic<core::LineBatch*> batch{nullptr};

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

// One write of whole lines at the end of the file; a failed write (disk
// full) loses them. Under the log lock, shared.
void WriteLines(std::string_view lines) {
    auto& s = State();
    std::shared_lock guard(s.lock);
    if (s.fd < 0) return;
    while (!lines.empty()) {
        ssize_t n = ::write(s.fd, lines.data(), lines.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        lines.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The lines gathered for the file now open go to it before it is closed.
void FlushBatch() noexcept {
    if (auto* batch = State().batch.load(std::memory_order_acquire)) batch->Flush();
}

void Renew() {
    auto& s = State();
    FlushBatch();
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

void AppendArg(std::string& out, std::string_view v) { core::AppendEscapedControls(out, v); }
void AppendArg(std::string& out, const std::string& v) { core::AppendEscapedControls(out, v); }
void AppendArg(std::string& out, const char* v) { core::AppendEscapedControls(out, v ? v : "<nil>"); }
void AppendArg(std::string& out, bool v) { out += v ? "true" : "false"; }
void AppendArg(std::string& out, double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec == std::errc{}) {
        out.append(buf, end);
    } else {
        out += "NaN";
    }
}
void AppendArg(std::string& out, const std::exception& v) { core::AppendEscapedControls(out, v.what()); }

namespace {

// "[LEVEL][file:line]" and the stamp with its blank; file empty means unknown caller.
void AppendHead(std::string& out, Level level, std::string_view file, int line, std::string_view stamp) {
    out += '[';
    out += level == Level::Info ? "INFO" : level == Level::Warning ? "WARNING" : "ERROR";
    out += ']';
    if (!file.empty()) {
        auto slash = file.find_last_of("/\\");
        if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
        out += '[';
        out += file;
        out += ':';
        AppendArg(out, line);
        out += ']';
    }
    out += stamp;
    out += '[';
}

// "YYYY/MM/DD hh:mm:ss " in local time.
std::string_view Stamp(const std::tm& local, char (&buf)[32]) {
    return std::string_view(buf, std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local));
}

// The stamp of now, made once a second per thread: the local time's
// conversion takes a lock of the C library.
std::string_view StampNow() {
    thread_local std::time_t last = -1;
    thread_local char buf[32];
    thread_local std::string_view text;
    std::time_t now = std::time(nullptr);
    if (now != last) {
        std::tm local{};
        localtime_r(&now, &local);
        text = Stamp(local, buf);
        last = now;
    }
    return text;
}

struct ThreadLine {
    std::string text;
    bool inUse = false;
};

ThreadLine& ThisThreadsLine() {
    thread_local ThreadLine line;
    return line;
}

// A line longer than this does not keep its buffer.
constexpr std::size_t kKeptLineBytes = 64 * 1024;

}  // namespace

std::string FormatLine(Level level, std::string_view file, int line, const std::tm& local,
                       const std::vector<std::string>& args) {
    std::string out;
    char stamp[32];
    AppendHead(out, level, file, line, Stamp(local, stamp));
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        core::AppendEscapedControls(out, args[i]);
    }
    out += "]\n";
    return out;
}

Line::Line(Level level, const std::source_location& where)
    : text_(ThisThreadsLine().inUse ? own_ : ThisThreadsLine().text), borrowed_(!ThisThreadsLine().inUse) {
    if (borrowed_) ThisThreadsLine().inUse = true;
    text_.clear();
    AppendHead(text_, level, where.file_name() ? where.file_name() : "", static_cast<int>(where.line()), StampNow());
}

Line::~Line() {
    if (!borrowed_) return;
    if (text_.capacity() > kKeptLineBytes) std::string().swap(text_);
    ThisThreadsLine().inUse = false;
}

void Line::End() {
    text_ += "]\n";
    if (auto* batch = State().batch.load(std::memory_order_acquire)) {
        batch->Add(text_);
    } else {
        WriteLines(text_);
    }
}

void BufferLines() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto* batch = new core::LineBatch(WriteLines, false);  // never destroyed, as the state
        batch->Start();
        State().batch.store(batch, std::memory_order_release);
    });
}

void Flush() noexcept { FlushBatch(); }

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
    FlushBatch();
    std::lock_guard guard(s.lock);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}

bool Reopen() {
    auto& s = State();
    FlushBatch();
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
