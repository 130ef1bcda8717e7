/*
 * Keeps named statements for a fixed time, with readers sharing mu_ and writers holding it alone.
 * The thread started by StartSweep removes expired entries and sleeps under a separate lock,
 * sweepMu_, so its waiting does not hold up lookups.
 */
#include "restful/named_sql_cache.hpp"

#include "db/read_only_sql.hpp"

namespace restful {

NamedSqlCache::NamedSqlCache(core::NanoClock clock, std::chrono::nanoseconds lifetime)
    : clock_(std::move(clock)), lifetime_(lifetime) {}

NamedSqlCache::~NamedSqlCache() {
    {
        // Set under the lock the sweeper waits with, so the wake-up cannot fall between its check
        // and its sleep. The lock is released before the join, since the sweeper needs it to
        // leave.
        std::lock_guard lock(sweepMu_);
        stopping_ = true;
    }
    sweepWake_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
}

void NamedSqlCache::Store(const std::string& name, NamedSql entry) {
    // Stored again with the same text (each lookup stores, the cache in use
    // or not): the verdict on it stands, and the text is not read again.
    std::optional<bool> known;
    {
        std::shared_lock lock(mu_);
        auto it = entries_.find(name);
        if (it != entries_.end() && it->second.value.sql == entry.sql) known = it->second.value.readsOnly;
    }
    // Worked out with no lock held, so reading a long text does not block lookups.
    entry.readsOnly = known ? *known : db::ReadsOnly(entry.sql);
    int64_t now = clock_();
    std::unique_lock lock(mu_);
    entries_.insert_or_assign(name, Entry{std::move(entry), now});
}

std::optional<NamedSql> NamedSqlCache::Find(const std::string& name) const {
    int64_t now = clock_();
    std::shared_lock lock(mu_);
    auto it = entries_.find(name);
    if (it == entries_.end() || !Alive(it->second, now)) return std::nullopt;
    return it->second.value;
}

size_t NamedSqlCache::Sweep() {
    int64_t now = clock_();
    std::unique_lock lock(mu_);
    return std::erase_if(entries_, [&](const auto& item) { return !Alive(item.second, now); });
}

size_t NamedSqlCache::size() const {
    std::shared_lock lock(mu_);
    return entries_.size();
}

void NamedSqlCache::StartSweep(std::chrono::milliseconds every) {
    std::lock_guard lock(sweepMu_);
    // A second call changes nothing, not even the interval.
    if (sweeper_.joinable()) return;
    sweeper_ = std::thread([this, every] {
        std::unique_lock wait(sweepMu_);
        while (!sweepWake_.wait_for(wait, every, [this] { return stopping_; })) {
            // Unlocked while sweeping, so that the destructor can set stopping_ in the meantime.
            wait.unlock();
            Sweep();
            wait.lock();
        }
    });
}

}  // namespace restful
