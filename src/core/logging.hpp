#pragma once

#include <chrono>
#include <ctime>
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

// Default text form of one log argument.
std::string ArgText(std::string_view v);
std::string ArgText(const char* v);
std::string ArgText(const std::string& v);
std::string ArgText(bool v);
std::string ArgText(double v);
std::string ArgText(const std::exception& v);
std::string ArgText(const nlohmann::json& v);
std::string ArgText(const nlohmann::ordered_json& v);
template <typename T>
    requires std::is_integral_v<T>
std::string ArgText(T v) {
    return std::to_string(v);
}
template <typename T>
    requires(!std::is_integral_v<T> && !std::is_convertible_v<const T&, std::string_view> &&
             !std::is_base_of_v<std::exception, T> && !std::is_floating_point_v<T>)
std::string ArgText(const T& v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// "[LEVEL][file:line]YYYY/MM/DD hh:mm:ss [a b c]\n"; file empty means unknown caller.
std::string FormatLine(Level level, std::string_view file, int line, const std::tm& local,
                       const std::vector<std::string>& args);

// Writes one whole line under the log lock; never fails towards the caller.
void Write(Level level, const std::source_location& where, const std::vector<std::string>& args);

// Opens the log file under the program directory (GetCurrentPath, or `programDir`
// when given) and starts the renewal task. Throws core::StartupError("logging.Setup err: ...").
void Setup();
void Setup(const std::string& programDir, std::chrono::milliseconds renewEvery = std::chrono::hours(24));
// Stops the renewal task and closes the file (tests, orderly exit).
void Shutdown();
// Closes the file and opens it again by its name (logrotate moved it); on
// failure the old file stays and the console says why. False then.
bool Reopen();
// The log directory under that program directory, by the settings.
std::string Directory(const std::string& programDir);
// The path of the file now written to.
std::string CurrentFile();
// Called under the log lock after each renewal with the new file's descriptor.
void OnRenewal(std::function<void(int fd)> hook);

template <typename... Args>
struct Info {
    explicit Info(const Args&... args, const std::source_location& where = std::source_location::current()) {
        Write(Level::Info, where, {ArgText(args)...});
    }
};
template <typename... Args>
Info(const Args&...) -> Info<Args...>;

// Something start-up went on without that an operator should mend (a misspelt key).
template <typename... Args>
struct Warning {
    explicit Warning(const Args&... args, const std::source_location& where = std::source_location::current()) {
        Write(Level::Warning, where, {ArgText(args)...});
    }
};
template <typename... Args>
Warning(const Args&...) -> Warning<Args...>;

template <typename... Args>
struct Error {
    explicit Error(const Args&... args, const std::source_location& where = std::source_location::current()) {
        Write(Level::Error, where, {ArgText(args)...});
    }
};
template <typename... Args>
Error(const Args&...) -> Error<Args...>;

}  // namespace logging
