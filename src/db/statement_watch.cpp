#include "db/statement_watch.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <mysql.h>

#include "core/metrics.hpp"
#include "core/stop_token_scope.hpp"
#include "db/nonblocking.hpp"

namespace db {

namespace {

using Clock = std::chrono::steady_clock;

// Far enough for any statement, near enough that the deadline cannot overflow.
constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);

}  // namespace

namespace detail {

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
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // The watch thread is woken only for a deadline before the one it sleeps
    // until: most statements end long before theirs, and waking a thread for
    // each of them costs more than the statement's own work here.
    void Add(WatchedStatement::Entry* e) {
        bool sooner = false;
        {
            std::lock_guard lock(mu_);
            if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
            entries_.push_back(e);
            sooner = e->deadline < sleepsUntil_;
            if (sooner) sleepsUntil_ = e->deadline;
        }
        if (sooner) wake_.notify_all();
    }

    void Remove(WatchedStatement::Entry* e) {
        std::unique_lock lock(mu_);
        AwaitKillLocked(lock, e);
        std::erase(entries_, e);
    }

    void DueNow(WatchedStatement::Entry* e) {
        {
            std::lock_guard lock(mu_);
            e->deadline = std::min(e->deadline, Clock::now());
        }
        wake_.notify_all();
    }

    void StopAll() {
        {
            std::lock_guard lock(mu_);
            for (WatchedStatement::Entry* e : entries_) {
                if (e->killed || e->killing) continue;
                e->stopping = true;
                e->deadline = std::min(e->deadline, Clock::now());
            }
        }
        wake_.notify_all();
    }

    bool Stopping(WatchedStatement::Entry* e) {
        std::lock_guard lock(mu_);
        return e->stopping;
    }

    // A kill under way counts once it is sent: the statement's error may
    // come back before the watch thread has noted it.
    bool Killed(WatchedStatement::Entry* e) {
        std::unique_lock lock(mu_);
        AwaitKillLocked(lock, e);
        return e->killed;
    }

private:
    // Parked, not blocked: the owner may be a request's coroutine.
    void AwaitKillLocked(std::unique_lock<std::mutex>& lock, WatchedStatement::Entry* e) {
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

    void Loop() {
        std::unique_lock lock(mu_);
        while (!stop_) {
            WatchedStatement::Entry* next = nullptr;
            for (WatchedStatement::Entry* e : entries_)
                if (!e->killed && (!next || e->deadline < next->deadline)) next = e;
            if (!next) {
                sleepsUntil_ = Clock::time_point::max();
                wake_.wait(lock);
                continue;
            }
            if (Clock::now() < next->deadline) {
                // A copy: the entry may be gone by the time the wait looks at it again.
                const Clock::time_point until = next->deadline;
                sleepsUntil_ = until;
                wake_.wait_until(lock, until);
                continue;
            }
            sleepsUntil_ = Clock::time_point::min();  // busy: looks again before it sleeps
            next->killing = true;
            lock.unlock();
            KillQuery(*next->settings, next->threadId);
            lock.lock();
            next->killing = false;
            next->killed = true;
            // Rung under the lock: the owner's bell lives until it relocks.
            if (next->killSent) next->killSent->Ring();
        }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::vector<WatchedStatement::Entry*> entries_;
    bool stop_ = false;
    // When the watch thread wakes next on its own (min: it is awake).
    Clock::time_point sleepsUntil_ = Clock::time_point::min();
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
                                   std::chrono::milliseconds timeout)
    : entry_{Clock::now() + std::min(timeout, kLongest), &settings, threadId}, armed_(timeout.count() > 0) {
    if (!armed_) return;
    Watcher::Shared().Add(&entry_);
    // After the entry is under watch: a client gone already is called back at once.
    std::stop_token stop = core::CurrentStopToken();
    if (stop.stop_possible()) clientGone_.emplace(std::move(stop), ClientGone{&entry_});
}

WatchedStatement::~WatchedStatement() {
    if (!armed_) return;
    // Before the watch's lock, which a call back under way waits for.
    clientGone_.reset();
    Watcher::Shared().Remove(&entry_);
}

void WatchedStatement::ClientGone::operator()() const { Watcher::Shared().DueNow(entry); }

bool WatchedStatement::Killed() const { return armed_ && Watcher::Shared().Killed(&entry_); }

bool WatchedStatement::Stopping() const { return armed_ && Watcher::Shared().Stopping(&entry_); }

void StopAllStatements() { Watcher::Shared().StopAll(); }

}  // namespace db
