#include "db/statement_watch.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <mysql.h>

#include "core/metrics.hpp"
#include "core/stop_token_scope.hpp"
#include "db/nonblocking.hpp"
#include "db/wait.hpp"

namespace db {

namespace {

using Clock = std::chrono::steady_clock;

// Far enough for any statement, near enough that the deadline cannot overflow.
constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);

// The statement's own time-out (0: none), or the request's deadline when
// that comes first; the end of time when neither.
Clock::time_point StatementEnd(std::chrono::milliseconds timeout, core::Deadline deadline) {
    const Clock::time_point own = timeout.count() > 0 ? Clock::now() + std::min(timeout, kLongest) : Clock::time_point::max();
    return deadline.Cap(own);
}

}  // namespace

namespace detail {

// The statements under watch that one set of threads started: each thread
// enters its statements in a shard of its own (threads beyond the number of
// shards share), so that statements of different threads never wait for
// one another's lock.
struct Shard {
    std::mutex mu;
    std::vector<WatchedStatement::Entry*> entries;
};

// The one watch thread: sleeps until the earliest deadline of the statements
// under watch and kills each that passes it. Started at the first watch.
class Watcher {
public:
    static Watcher& Shared() {
        static Watcher w;
        return w;
    }
    ~Watcher() {
        {
            std::lock_guard lock(wakeMu_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // The watch thread is woken only for a deadline before the one it sleeps
    // until: most statements end long before theirs, and waking a thread for
    // each of them costs more than the statement's own work here.
    void Add(WatchedStatement::Entry* e) {
        std::call_once(started_, [this] { thread_ = std::thread([this] { Loop(); }); });
        e->shard = &ThisThreadsShard();
        Clock::time_point due;
        {
            std::lock_guard lock(e->shard->mu);
            e->shard->entries.push_back(e);
            due = e->deadline;
        }
        if (due < sleepsUntil_.load()) Wake();
    }

    void Remove(WatchedStatement::Entry* e) {
        {
            std::unique_lock lock(e->shard->mu);
            AwaitKillLocked(lock, e);
            std::erase(e->shard->entries, e);
        }
    }

    void DueBy(WatchedStatement::Entry* e, Clock::time_point due) {
        {
            std::lock_guard lock(e->shard->mu);
            e->deadline = std::min(e->deadline, due);
            due = e->deadline;
        }
        if (due < sleepsUntil_.load()) Wake();
    }

    void StopAll() {
        for (Shard& shard : shards_) {
            std::lock_guard lock(shard.mu);
            for (WatchedStatement::Entry* e : shard.entries) {
                if (e->killed || e->killing) continue;
                e->stopping = true;
                e->deadline = std::min(e->deadline, Clock::now());
            }
        }
        Wake();
    }

    // A kill under way counts once it is sent: the statement's error may
    // come back before the watch thread has noted it. The watch thread sets
    // `killed` before it clears `killing`.
    bool Killed(WatchedStatement::Entry* e) {
        if (!e->killing) return e->killed;
        std::unique_lock lock(e->shard->mu);
        AwaitKillLocked(lock, e);
        return e->killed;
    }

private:
    static constexpr std::size_t kShards = 32;

    Shard& ThisThreadsShard() {
        thread_local std::size_t index = nextShard_.fetch_add(1, std::memory_order_relaxed) % kShards;
        return shards_[index];
    }

    // Parked, not blocked: the owner may be a request's coroutine.
    static void AwaitKillLocked(std::unique_lock<std::mutex>& lock, WatchedStatement::Entry* e) {
        while (e->killing) {
            Bell sent;
            e->killSent = &sent;
            lock.unlock();
            try {
                CurrentWaiter().Park(sent, WaitClock::now() + std::chrono::hours(1));
            } catch (...) {
                lock.lock();
                e->killSent = nullptr;
                throw;
            }
            lock.lock();
            e->killSent = nullptr;
        }
    }

    void Wake() {
        {
            std::lock_guard lock(wakeMu_);
            pending_ = true;
        }
        wake_.notify_all();
    }

    // While it looks over the shards it counts as awake until the end of
    // time, so that a statement entered meanwhile wakes it: it looks again.
    void Loop() {
        std::unique_lock lock(wakeMu_);
        while (!stop_) {
            pending_ = false;
            sleepsUntil_.store(Clock::time_point::max());
            lock.unlock();
            const Clock::time_point next = KillDue();
            lock.lock();
            if (pending_ || stop_) continue;
            sleepsUntil_.store(next);
            auto woken = [this] { return pending_ || stop_; };
            if (next == Clock::time_point::max()) {
                wake_.wait(lock, woken);
            } else {
                wake_.wait_until(lock, next, woken);
            }
        }
    }

    // Kills every statement past its deadline; the earliest deadline still to come.
    Clock::time_point KillDue() {
        Clock::time_point earliest = Clock::time_point::max();
        for (Shard& shard : shards_) {
            std::unique_lock lock(shard.mu);
            Clock::time_point now = Clock::now();
            for (std::size_t i = 0; i < shard.entries.size(); ++i) {
                WatchedStatement::Entry* e = shard.entries[i];
                if (e->killed) continue;
                if (now < e->deadline) {
                    earliest = std::min(earliest, e->deadline);
                    continue;
                }
                Kill(lock, e);
                // The shard changed while it was unlocked: from its start again.
                i = static_cast<std::size_t>(-1);
                now = Clock::now();
            }
        }
        return earliest;
    }

    // The entry stays while `killing` is set: its Remove waits for the kill.
    static void Kill(std::unique_lock<std::mutex>& lock, WatchedStatement::Entry* e) {
        e->killing = true;
        lock.unlock();
        KillQuery(*e->settings, e->threadId);
        lock.lock();
        e->killed = true;
        e->killing = false;
        // Rung under the lock: the owner's bell lives until it relocks.
        if (e->killSent) e->killSent->Ring();
    }

    std::array<Shard, kShards> shards_;
    std::atomic<std::size_t> nextShard_{0};
    std::mutex wakeMu_;
    std::condition_variable wake_;
    bool pending_ = false;  // something to look at came since the last look; under wakeMu_
    bool stop_ = false;
    // When the watch thread wakes next on its own (max while it looks).
    std::atomic<Clock::time_point> sleepsUntil_{Clock::time_point::max()};
    std::once_flag started_;
    std::thread thread_;
};

}  // namespace detail

using detail::Watcher;

bool KillQuery(const ConnectSettings& s, unsigned long threadId) {
    MYSQL* m = mysql_init(nullptr);
    if (!m) return false;
    // Non-blocking as well: after a read time-out the kill is sent from the
    // statement's own thread, which may be a request's coroutine.
    if (!SetNonBlocking(m)) {
        mysql_close(m);
        return false;
    }
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    unsigned timeout = static_cast<unsigned>(s.connectTimeout.count());
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    bool sent = false;
    if (Await(mysql_real_connect_start, mysql_real_connect_cont, m, s.host.c_str(), s.user.c_str(), s.password.c_str(),
              static_cast<const char*>(nullptr), s.port, static_cast<const char*>(nullptr), 0ul)) {
        std::string sql = "KILL QUERY " + std::to_string(threadId);
        // A statement that has just ended leaves nothing to kill: still sent.
        bool killed = Await(mysql_real_query_start, mysql_real_query_cont, m, sql.data(), sql.size()) == 0;
        if (killed) metrics::DbKilled.fetch_add(1, std::memory_order_relaxed);
        sent = killed || mysql_errno(m) == 1094;
    }
    Await(mysql_close_start, mysql_close_cont, m);
    return sent;
}

WatchedStatement::WatchedStatement(const ConnectSettings& settings, unsigned long threadId,
                                   std::chrono::milliseconds timeout, core::Deadline deadline)
    : entry_{StatementEnd(timeout, deadline), &settings, threadId},
      armed_(entry_.deadline != Clock::time_point::max()) {
    if (!armed_) return;
    Watcher::Shared().Add(&entry_);
    // After the entry is under watch: a client gone already is called back at once.
    std::stop_token stop = core::CurrentStopToken();
    if (stop.stop_possible()) clientGone_.emplace(std::move(stop), ClientGone{&entry_});
}

WatchedStatement::~WatchedStatement() {
    if (!armed_) return;
    // Before the shard's lock, which a call back under way waits for.
    clientGone_.reset();
    Watcher::Shared().Remove(&entry_);
}

void WatchedStatement::ClientGone::operator()() const {
    Watcher::Shared().DueBy(entry, Clock::now() + entry->settings->clientGoneGrace);
}

bool WatchedStatement::Killed() const { return armed_ && Watcher::Shared().Killed(&entry_); }

bool WatchedStatement::Stopping() const { return armed_ && entry_.stopping; }

void StopAllStatements() { Watcher::Shared().StopAll(); }

}  // namespace db
