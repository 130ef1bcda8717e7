/*
 * Inserts untranslated error texts into err_msg from worker threads. Submit records a key in both
 * queue_ and pending_; a worker takes it off the queue, stores it with the lock released, and only
 * then erases it from pending_, which is what WaitIdle watches. The mutex guards the queue, the
 * pending set and stopping_, while full_ is atomic because workers set it outside the lock.
 */
#include "boundary/errmsg_store.hpp"

#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "boundary/shared_engine.hpp"
#include "core/error.hpp"
#include "core/failure.hpp"
#include "core/logging.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/unit_of_work.hpp"
#include "restful/exec.hpp"

namespace boundary {

namespace {

// A failed count leaves the decision to the insert, which reports its own failure.
bool TableFull(size_t maxRows) {
    bool full = false;
    core::FailureText([&] {
        db::RowSet rows = SharedEngine().Query("SELECT COUNT(*) AS n FROM err_msg");
        auto count = rows.Cell(0, "n").ToInt64();
        // A negative count is ruled out before the cast, which would turn it into a huge size_t
        // and report a full table.
        full = count && *count >= 0 && static_cast<size_t>(*count) >= maxRows;
    });
    return full;
}

}  // namespace

bool StoreErrText(const std::string& key, size_t maxRows) {
    db::Engine* engine = nullptr;
    if (auto unset = core::FailureText([&] { engine = &SharedEngine(); })) {
        logging::Error("insert into err_msg(err,msg) err", *unset);
        // True although nothing was stored: false is kept for a full table and would make Loop
        // stop all further queuing.
        return true;
    }
    if (TableFull(maxRows)) return false;
    // Without a transaction the insert takes effect at once.
    std::optional<std::string> failure = db::PerformAside(*engine, db::Policy::BestEffort, [&](db::Session& session) {
        db::Params params{db::Param(key), db::Param(key)};
        // Assigning err to itself makes a duplicate key a no-op, so a msg that was already
        // translated is not overwritten.
        restful::ExecQueryT("insert into err_msg(err,msg) VALUES(?,?) ON DUPLICATE KEY UPDATE err=err", params,
                            session);
    });
    if (failure) {
        logging::Error("insert into err_msg(err,msg) err", *failure);
        logging::Error("tx.Begin 事务启动失败__error:", *failure);
    }
    return true;
}

ErrMsgStore::ErrMsgStore(size_t threads, size_t maxQueued, size_t maxRows) : maxQueued_(maxQueued), maxRows_(maxRows) {
    threads_.reserve(threads);
    // The threads start in the constructor body, when the mutex, conditions and queue that Loop
    // uses are already initialised.
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

ErrMsgStore::~ErrMsgStore() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        // Dropped keys must leave pending_ too, since no worker will erase them and WaitIdle would
        // otherwise never see it empty.
        for (const auto& key : queue_) pending_.erase(key);
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool ErrMsgStore::Submit(const std::string& key) {
    {
        std::lock_guard lock(mu_);
        if (stopping_ || full_ || queue_.size() >= maxQueued_ || pending_.contains(key)) return false;
        pending_.insert(key);
        queue_.push_back(key);
    }
    wake_.notify_one();
    return true;
}

void ErrMsgStore::WaitIdle() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return pending_.empty(); });
}

void ErrMsgStore::Loop() {
    std::unique_lock lock(mu_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // The wait ends on stopping_ or a filled queue, so an empty queue here can only mean
        // stopping.
        if (queue_.empty()) return;  // stopping
        std::string key = std::move(queue_.front());
        queue_.pop_front();
        // The database work runs unlocked, so Submit is not held up by a slow insert.
        lock.unlock();
        // exchange returns the earlier value, so only the first worker to find the table full
        // writes the line.
        if (!StoreErrText(key, maxRows_) && !full_.exchange(true)) {
            logging::Info("err_msg holds " + std::to_string(maxRows_) +
                          " rows: new error texts are answered untranslated and no longer stored");
        }
        lock.lock();
        pending_.erase(key);
        if (pending_.empty()) idle_.notify_all();
    }
}

ErrMsgStore& BackgroundStore() {
    static ErrMsgStore store;
    return store;
}

}  // namespace boundary
