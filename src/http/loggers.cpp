/*
 * Makes the handlers that write log lines, and the text of those lines. A handler fills a buffer
 * kept by its thread and passes the finished line to Out in one call. UrlPrint writes before the
 * rest of the chain runs; the other two write after it, since they need what the chain left
 * behind. Probes go through without a line. RequestLine and RequestLogger share AppendRequestLine,
 * so both give the same format.
 */
#include "http/loggers.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "core/console.hpp"

namespace http {

namespace {

void Out(std::string_view text) { core::WriteOut(text); }

// The line under construction on this thread, so that building it allocates
// nothing once the buffer has grown.
std::string& LineBuffer() {
    // The next call on this thread clears the same buffer, so the reference must not be held
    // across c.Next(), where another handler may take it.
    thread_local std::string line;
    line.clear();
    return line;
}

// Up to the first NUL, as "%s" reads a C string.
std::string_view CText(std::string_view s) { return s.substr(0, s.find('\0')); }

// The width is a minimum counted in bytes: longer text goes in whole.
void PadLeft(std::string& out, std::string_view s, std::size_t width) {
    if (s.size() < width) out.append(width - s.size(), ' ');
    out += s;
}

void PadRight(std::string& out, std::string_view s, std::size_t width) {
    out += s;
    if (s.size() < width) out.append(width - s.size(), ' ');
}

// "812ns", "12.345µs", "1.234ms", "2.000s": three decimals as "%.3f" writes them.
std::string_view Latency(std::chrono::nanoseconds d, char (&buf)[48]) {
    auto ns = d.count();
    char* end = buf + sizeof buf;
    const char* unit;
    std::to_chars_result r{};
    // The unit is picked before rounding: 12345 gives "12.345µs", and 999999999 is still under the
    // last bound, so it gives "1000.000ms".
    if (ns < 1000) {
        r = std::to_chars(buf, end, static_cast<long long>(ns));
        unit = "ns";
    } else if (ns < 1000000) {
        r = std::to_chars(buf, end, static_cast<double>(ns) / 1e3, std::chars_format::fixed, 3);
        unit = "µs";
    } else if (ns < 1000000000) {
        r = std::to_chars(buf, end, static_cast<double>(ns) / 1e6, std::chars_format::fixed, 3);
        unit = "ms";
    } else {
        r = std::to_chars(buf, end, static_cast<double>(ns) / 1e9, std::chars_format::fixed, 3);
        unit = "s";
    }
    std::string_view u(unit);
    // The unit is copied without a terminator, so it needs exactly its own bytes after the number;
    // if they are not there, the result is empty.
    if (r.ec != std::errc() || static_cast<std::size_t>(end - r.ptr) < u.size()) return {};
    char* p = r.ptr;
    for (char c : u) *p++ = c;
    return std::string_view(buf, static_cast<std::size_t>(p - buf));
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

namespace {

void AppendRequestLine(std::string& out, std::string_view stamp, int status, std::chrono::nanoseconds latency,
                       std::string_view clientIP, std::string_view method, std::string_view path) {
    // The fields before the path were formatted into 512 bytes, so they stop at 511.
    constexpr std::size_t kHeadBytes = 511;
    // The buffer may already hold text, so the cut below is measured from here.
    std::size_t begin = out.size();
    out += "[HTTP] ";
    out += CText(stamp);
    out += " | ";
    char num[16];
    auto n = std::to_chars(num, num + sizeof num, status);
    PadLeft(out, std::string_view(num, static_cast<std::size_t>(n.ptr - num)), 3);
    out += " | ";
    char lat[48];
    PadLeft(out, Latency(latency, lat), 13);
    out += " | ";
    PadLeft(out, CText(clientIP), 15);
    out += " | ";
    PadRight(out, CText(method), 7);
    out += ' ';
    // A long address or method can push the head past the cap. The cut comes before the path is
    // added, so the path is never shortened.
    if (out.size() - begin > kHeadBytes) out.resize(begin + kHeadBytes);
    out += '"';
    out += path;
    out += "\"\n";
}

}  // namespace

std::string RequestLine(std::string_view stamp, int status, std::chrono::nanoseconds latency, std::string_view clientIP,
                        std::string_view method, std::string_view path) {
    std::string out;
    AppendRequestLine(out, stamp, status, latency, clientIP, method, path);
    return out;
}

bool IsProbe(const Context& c) {
    return c.Method() == "GET" && (c.Path() == kLivenessPath || c.Path() == kReadinessPath);
}

Handler UrlPrint() {
    return [](Context& c) {
        if (IsProbe(c)) return c.Next();
        std::string& line = LineBuffer();
        line += c.Target();
        line += '\n';
        Out(line);
        c.Next();
    };
}

Handler KeyLogger() {
    return [](Context& c) {
        c.Next();
        // Checked after c.Next(), which must run for a probe too.
        if (IsProbe(c)) return;
        std::string& line = LineBuffer();
        line += "   ";
        c.AppendValuesText(line);
        line += " \n";
        Out(line);
    };
}

Handler RequestLogger() {
    return [](Context& c) {
        if (IsProbe(c)) return c.Next();
        // The steady clock keeps a change of the system time out of the latency, which covers all
        // handlers further down the chain.
        auto start = std::chrono::steady_clock::now();
        c.Next();
        auto latency = std::chrono::steady_clock::now() - start;
        std::string& line = LineBuffer();
        AppendRequestLine(line, Stamp(), c.reply().status, latency, c.ClientIP(), c.Method(), c.Path());
        Out(line);
    };
}

}  // namespace http
