#pragma once

#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace logging {

enum class Level { Info, Warning, Error };

// Appends the text of one log argument to a line, control characters escaped.
void AppendArg(std::string& out, std::string_view v);
void AppendArg(std::string& out, const std::string& v);
void AppendArg(std::string& out, const char* v);
void AppendArg(std::string& out, bool v);
void AppendArg(std::string& out, double v);
void AppendArg(std::string& out, const std::exception& v);
void AppendArg(std::string& out, const nlohmann::json& v);
void AppendArg(std::string& out, const nlohmann::ordered_json& v);
template <typename T>
    requires std::is_integral_v<T>
void AppendArg(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
template <typename T>
    requires(!std::is_integral_v<T> && !std::is_convertible_v<const T&, std::string_view> &&
             !std::is_base_of_v<std::exception, T> && !std::is_floating_point_v<T>)
void AppendArg(std::string& out, const T& v) {
    std::ostringstream s;
    s << v;
    AppendArg(out, std::string_view(s.str()));
}

// "[LEVEL][file:line]YYYY/MM/DD hh:mm:ss [a b c]\n"; file empty means unknown caller.
std::string FormatLine(Level level, std::string_view file, int line, const std::tm& local,
                       const std::vector<std::string>& args);

// The line being made on this thread: its head written at construction, the
// arguments appended by the caller, written whole by End. The thread's buffer
// is reused, so that a line allocates nothing once it has grown; a line made
// while another is (an argument's text that logs) gets a buffer of its own.
class Line {
public:
    Line(Level level, const std::source_location& where);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    template <typename T>
    void Arg(const T& v) {
        if (args_++) text_.push_back(' ');
        AppendArg(text_, v);
    }
    // Writes the line under the log lock; never fails towards the caller.
    void End();

private:
    std::string own_;
    std::string& text_;
    bool borrowed_;
    int args_ = 0;
};

// Opens the log file under the program directory (GetCurrentPath, or `programDir`
// when given) and starts the renewal task. Throws core::StartupError("logging.Setup err: ...").
void Setup();
void Setup(const std::string& programDir, std::chrono::milliseconds renewEvery = std::chrono::hours(24));
// Stops the renewal task and closes the file (tests, orderly exit).
void Shutdown();
// Closes the file and opens it again by its name (logrotate moved it); on
// failure the old file stays and the console says why. False then. The lines
// gathered so far go to the old file first.
bool Reopen();
// The log directory under that program directory, by the settings.
std::string Directory(const std::string& programDir);
// The path of the file now written to.
std::string CurrentFile();
// Called under the log lock after each renewal with the new file's descriptor.
void OnRenewal(std::function<void(int fd)> hook);

// From now on the lines are gathered and written by a background writer in
// large writes, as the console's are (core/line_batch.hpp): at least every
// 50 ms, and before a renewal, a reopen or Shutdown. Until then each line is
// written at once. A second call changes nothing.
void BufferLines();
// Writes every line gathered so far: before the process ends.
void Flush() noexcept;

template <typename... Args>
void WriteLine(Level level, const std::source_location& where, const Args&... args) {
    Line line(level, where);
    (line.Arg(args), ...);
    line.End();
}

template <typename... Args>
struct Info {
    explicit Info(const Args&... args, const std::source_location& where = std::source_location::current()) {
        WriteLine(Level::Info, where, args...);
    }
};
template <typename... Args>
Info(const Args&...) -> Info<Args...>;

// Something start-up went on without that an operator should mend (a misspelt key).
template <typename... Args>
struct Warning {
    explicit Warning(const Args&... args, const std::source_location& where = std::source_location::current()) {
        WriteLine(Level::Warning, where, args...);
    }
};
template <typename... Args>
Warning(const Args&...) -> Warning<Args...>;

template <typename... Args>
struct Error {
    explicit Error(const Args&... args, const std::source_location& where = std::source_location::current()) {
        WriteLine(Level::Error, where, args...);
    }
};
template <typename... Args>
Error(const Args&...) -> Error<Args...>;

}  // namespace logging
