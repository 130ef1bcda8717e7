#include "core/console.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/control_escape.hpp"
#include "core/line_batch.hpp"

namespace core {

namespace {

std::atomic<bool> buffered{false};

// Standard output in buffered mode, handed to stdio a batch at a time; at
// once on a terminal. Never destroyed: threads may still write while the
// process ends.
LineBatch& Out() {
    static LineBatch* s = new LineBatch(
        [](std::string_view batch) {
            std::fwrite(batch.data(), 1, batch.size(), stdout);
            std::fflush(stdout);
        },
        ::isatty(::fileno(stdout)) == 1);
    return *s;
}

}  // namespace

std::string ConsoleStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return buf;
}

namespace {

std::string Stamped(std::string_view text) {
    std::string line = ConsoleStamp();
    line += ' ';
    AppendEscapedControls(line, text);
    return line;
}

}  // namespace

void ConsoleText(std::string_view text) { WriteErr(Stamped(text)); }

void ConsoleLine(std::string_view text) { WriteErr(Stamped(text) + '\n'); }

void ConsoleError(std::string_view label, std::string_view error) {
    std::string text(label);
    text += ' ';
    text += error;
    ConsoleLine(text);
}

void WriteOut(std::string_view lines) {
    if (lines.empty()) return;
    if (buffered.load(std::memory_order_acquire)) {
        Out().Add(lines);
    } else {
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        std::fflush(stdout);
    }
}

// One unbuffered stdio write: whole under stdio's lock, and on the stream
// before the caller goes on.
void WriteErr(std::string_view lines) {
    if (lines.empty()) return;
    // Before the console buffers, standard output's lines wait in stdio's own
    // buffer on a pipe: they go first, so that an error never lands among them.
    if (!buffered.load(std::memory_order_acquire)) std::fflush(stdout);
    std::fwrite(lines.data(), 1, lines.size(), stderr);
}

void BufferConsole() {
    static std::once_flag once;
    std::call_once(once, [] {
        // What stdio holds goes first, so the order stays.
        std::fflush(stdout);
        Out().Start();
        buffered.store(true, std::memory_order_release);
    });
}

void FlushConsole() noexcept {
    if (buffered.load(std::memory_order_acquire)) Out().Flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace core
