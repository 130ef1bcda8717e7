#include "http/loggers.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace http {

namespace {

void Out(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); }

std::string Latency(std::chrono::nanoseconds d) {
    char buf[32];
    auto ns = d.count();
    if (ns < 1000) {
        std::snprintf(buf, sizeof buf, "%lldns", static_cast<long long>(ns));
    } else if (ns < 1000000) {
        std::snprintf(buf, sizeof buf, "%.3fµs", static_cast<double>(ns) / 1e3);
    } else if (ns < 1000000000) {
        std::snprintf(buf, sizeof buf, "%.3fms", static_cast<double>(ns) / 1e6);
    } else {
        std::snprintf(buf, sizeof buf, "%.3fs", static_cast<double>(ns) / 1e9);
    }
    return buf;
}

// "2006/01/02 - 15:04:05" in local time, made once per second per thread.
const std::string& Stamp() {
    thread_local std::time_t last = 0;
    thread_local std::string text;
    std::time_t now = std::time(nullptr);
    if (now != last) {
        std::tm local{};
        localtime_r(&now, &local);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y/%m/%d - %H:%M:%S", &local);
        text = buf;
        last = now;
    }
    return text;
}

}  // namespace

Handler UrlPrint() {
    return [](Context& c) {
        Out(c.Target() + "\n");
        c.Next();
    };
}

Handler KeyLogger() {
    return [](Context& c) {
        c.Next();
        Out("   " + c.ValuesText() + " \n");
    };
}

Handler RequestLogger() {
    return [](Context& c) {
        auto start = std::chrono::steady_clock::now();
        c.Next();
        auto latency = std::chrono::steady_clock::now() - start;
        char line[512];
        std::snprintf(line, sizeof line, "[HTTP] %s | %3d | %13s | %15s | %-7s ", Stamp().c_str(), c.reply().status,
                      Latency(latency).c_str(), c.ClientIP().c_str(), c.Method().c_str());
        std::string out = line;
        out += '"';
        out += c.Path();
        out += "\"\n";
        Out(out);
    };
}

}  // namespace http
