/*
 * Saves error texts to the err_msg table on worker threads, so that the submitting thread does not
 * wait for the database. Submit puts a key in both queue_ and pending_; Loop takes it off the
 * queue, stores it without the lock, and only then erases it from pending_. So pending_ covers the
 * waiting keys and those being written, which is what Submit's duplicate test and WaitIdle rely
 * on. mu_ guards both containers and stopping_.
 */
#include "api/errmsg_store.hpp"

#include <exception>

#include "api/request_boundary.hpp"
#include "core/logging.hpp"
#include "db/exec.hpp"
#include "db/session.hpp"
#include "db/setup.hpp"

namespace api {

void StoreErrText(const std::string& key) {
    // A background task: nobody waits for it, a failure is only logged.
    try {
        db::Session session(SharedEngine());
        try {
            session.Begin();
        } catch (const std::exception&) {
            // Without a transaction the insert takes effect at once.
        }
        try {
            db::Params params{db::Param(key), db::Param(key)};
            restful::ExecQueryT("insert into err_msg(err,msg) VALUES(?,?) ON DUPLICATE KEY UPDATE err=err", params,
                                session);
            session.Commit();
        } catch (const std::exception& err) {
            logging::Error("insert into err_msg(err,msg) err", err);
            logging::Error("tx.Begin 事务启动失败__error:", err);
            session.Close();
        }
    } catch (const std::exception& err) {
        logging::Error("insert into err_msg(err,msg) err", err);
    }
}

ErrMsgStore::ErrMsgStore(size_t threads, size_t maxQueued) : maxQueued_(maxQueued) {
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

ErrMsgStore::~ErrMsgStore() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        // Keys still queued are dropped unsaved. One already being written stays pending until its
        // worker finishes, and the join below waits for that.
        for (const auto& key : queue_) pending_.erase(key);
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool ErrMsgStore::Submit(const std::string& key) {
    {
        std::lock_guard lock(mu_);
        // A full queue refuses the key instead of blocking the caller. A key can be submitted
        // again once its write has ended.
        if (stopping_ || queue_.size() >= maxQueued_ || pending_.contains(key)) return false;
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
        if (queue_.empty()) return;  // stopping
        std::string key = std::move(queue_.front());
        queue_.pop_front();
        // The database write runs unlocked; otherwise Submit and the other workers would wait for
        // it.
        lock.unlock();
        StoreErrText(key);
        lock.lock();
        pending_.erase(key);
        if (pending_.empty()) idle_.notify_all();
    }
}

ErrMsgStore& BackgroundStore() {
    static ErrMsgStore store;
    return store;
}

}  // namespace api
