#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/clock.hpp"

namespace restful {

// A named statement as the lookups answer it: the text and the comma-separated
// parameter names (both empty when no enabled statement has the name).
struct NamedSql {
    std::string sql;
    std::string params;
    // The text only reads (db::ReadsOnly): worked out once, when the cache
    // stores the entry, not for each request; false outside the cache.
    bool readsOnly = false;

    // The same statement: what was worked out of the text is not part of it.
    bool operator==(const NamedSql& o) const { return sql == o.sql && params == o.params; }
};

// The statement cache: name (exact text) -> statement, each entry living a
// fixed time from its storing; expired entries are never served and are swept
// periodically. No size limit. Safe for concurrent use.
class NamedSqlCache {
public:
    static constexpr std::chrono::seconds kLifetime{600};
    static constexpr std::chrono::seconds kSweepEvery{10};

    explicit NamedSqlCache(core::NanoClock clock = core::UnixNanos, std::chrono::nanoseconds lifetime = kLifetime);
    ~NamedSqlCache();
    NamedSqlCache(const NamedSqlCache&) = delete;
    NamedSqlCache& operator=(const NamedSqlCache&) = delete;

    // Stores (or replaces) the entry; its lifetime starts now.
    void Store(const std::string& name, NamedSql entry);
    // The entry when it is there and not expired.
    std::optional<NamedSql> Find(const std::string& name) const;
    // Removes the expired entries; answers how many went.
    size_t Sweep();
    size_t size() const;

    // Runs Sweep in a task of its own at this interval until the cache goes.
    void StartSweep(std::chrono::milliseconds every = kSweepEvery);

private:
    struct Entry {
        NamedSql value;
        int64_t storedAt;
    };
    bool Alive(const Entry& e, int64_t now) const { return now - e.storedAt < lifetime_.count(); }

    core::NanoClock clock_;
    std::chrono::nanoseconds lifetime_;
    mutable std::shared_mutex mu_;
    std::unordered_map<std::string, Entry> entries_;

    std::mutex sweepMu_;
    std::condition_variable sweepWake_;
    bool stopping_ = false;
    std::thread sweeper_;
};

}  // namespace restful
