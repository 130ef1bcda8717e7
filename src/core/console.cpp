#include "core/console.hpp"

#include <cstdio>
#include <ctime>

#include "core/control_escape.hpp"

namespace core {

std::string ConsoleStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return buf;
}

void ConsoleLine(std::string_view text) {
    std::string line = ConsoleStamp();
    line += ' ';
    AppendEscapedControls(line, text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void ConsoleError(std::string_view label, std::string_view error) {
    std::string text(label);
    text += ' ';
    text += error;
    ConsoleLine(text);
}

}  // namespace core
