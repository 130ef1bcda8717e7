#include "core/console.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/control_escape.hpp"

namespace core {

namespace {

constexpr std::chrono::milliseconds kWriteEvery{50};
constexpr size_t kWriteAt = 64 * 1024;
// A write to a terminal is dear (its line discipline, the reader on the other
// side): after one, lines gather this long before the next, still out long
// before anyone watching could tell.
constexpr std::chrono::milliseconds kTerminalGap{2};
// Beyond this the stream is stalled (a paused terminal, a full pipe): writers
// wait, as they would on stdio, rather than letting memory grow.
constexpr size_t kMaxPending = 8 * 1024 * 1024;

// Standard output in buffered mode: each call's lines go as one chunk onto a
// lock-free stack, so writers on many threads never wait for each other; the
// writer thread takes them all at once, in the order they came, and hands them
// to stdio in one write.
class Stream {
public:
    explicit Stream(FILE* file) : file_(file), terminal_(::isatty(::fileno(file)) == 1) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void Start() {
        std::thread([this] { Run(); }).detach();  // lives as long as the process
    }

    void Add(std::string_view lines) {
        if (pending_.load() >= kMaxPending) {
            std::unique_lock lock(mu_);
            drained_.wait(lock, [&] { return pending_.load() < kMaxPending; });
        }
        Chunk* chunk = Chunk::Make(lines);
        const size_t before = pending_.fetch_add(lines.size());
        chunk->next = head_.load();
        while (!head_.compare_exchange_weak(chunk->next, chunk)) {
        }
        if ((terminal_ || before + lines.size() >= kWriteAt) && idle_.exchange(false)) {
            std::lock_guard lock(mu_);
            ready_.notify_one();
        }
    }

    void Flush() noexcept {
        try {
            WriteBatch();
        } catch (...) {
        }
        std::fflush(file_);
    }

private:
    // One call's lines, its bytes right behind it.
    struct Chunk {
        Chunk* next;
        size_t size;

        static Chunk* Make(std::string_view lines) {
            auto* c = static_cast<Chunk*>(::operator new(sizeof(Chunk) + lines.size()));
            c->next = nullptr;
            c->size = lines.size();
            std::memcpy(c + 1, lines.data(), lines.size());
            return c;
        }
        std::string_view Text() const { return {reinterpret_cast<const char*>(this + 1), size}; }
        static void Free(Chunk* c) { ::operator delete(c); }
    };

    void Run() {
        for (;;) {
            {
                std::unique_lock lock(mu_);
                idle_ = true;
                ready_.wait_for(lock, kWriteEvery, [&] {
                    return (terminal_ && head_.load() != nullptr) || pending_.load() >= kWriteAt;
                });
                idle_ = false;
            }
            WriteBatch();
            if (terminal_) std::this_thread::sleep_for(kTerminalGap);
        }
    }

    // Everything gathered, in order: one writer at a time, so a flush before
    // exit never overtakes the batch the writer thread is writing.
    void WriteBatch() {
        std::lock_guard writing(writeMu_);
        Chunk* taken = head_.exchange(nullptr);
        if (!taken) return;
        // The stack holds the newest first.
        Chunk* oldest = nullptr;
        while (taken) {
            Chunk* next = taken->next;
            taken->next = oldest;
            oldest = taken;
            taken = next;
        }
        size_t bytes = 0;
        for (Chunk* c = oldest; c;) {
            batch_ += c->Text();
            bytes += c->size;
            Chunk* next = c->next;
            Chunk::Free(c);
            c = next;
        }
        if (pending_.fetch_sub(bytes) >= kMaxPending) {
            std::lock_guard lock(mu_);
            drained_.notify_all();
        }
        std::fwrite(batch_.data(), 1, batch_.size(), file_);
        std::fflush(file_);
        batch_.clear();
        if (batch_.capacity() > 4 * kWriteAt) batch_.shrink_to_fit();
    }

    FILE* file_;
    const bool terminal_;
    std::mutex writeMu_;
    std::mutex mu_;  // for the writer's and the stalled writers' waits only
    std::condition_variable ready_;
    std::condition_variable drained_;
    std::atomic<Chunk*> head_{nullptr};
    std::atomic<size_t> pending_{0};  // bytes on the stack
    std::atomic<bool> idle_{false};   // the writer thread sleeps until its next round
    std::string batch_;
};

std::atomic<bool> buffered{false};

// Never destroyed: threads may still write while the process ends.
Stream& Out() {
    static Stream* s = new Stream(stdout);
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
