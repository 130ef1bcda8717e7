#pragma once

#include <stdexcept>
#include <string>

namespace core {

// The one base of every failure the server raises. Its text is what the
// client sees (for database errors, "Error <number>: <server message>").
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// A failure during start-up: main prints it after the date and time on
// standard error and ends the process with status 1.
class StartupError : public Error {
public:
    using Error::Error;
};

}  // namespace core
