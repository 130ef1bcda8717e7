/*
 * Keeps statements in a list, most recently used first, with a map from SQL text to list node;
 * dropping a node destroys its statement, so a reference from Get dies with its entry.
 */
#include "db/prepared_cache.hpp"

#include <mysqld_error.h>

#include "db/db_error.hpp"
#include "db/prepared_statement.hpp"

namespace db {

PreparedCache::PreparedCache(size_t capacity) : capacity_(capacity) {}
PreparedCache::~PreparedCache() = default;

PreparedStatement& PreparedCache::Get(MYSQL* conn, const std::string& sql) {
    if (auto it = index_.find(sql); it != index_.end()) {
        // The splice moves the node without invalidating the iterator that the map holds.
        lru_.splice(lru_.begin(), lru_, it->second);
        return *it->second->second;
    }
    std::unique_ptr<PreparedStatement> stmt;
    try {
        stmt = std::make_unique<PreparedStatement>(conn, sql);
    } catch (const DbError& err) {
        if (err.number() != ER_MAX_PREPARED_STMT_COUNT_REACHED) throw;
        Clear();
        stmt = std::make_unique<PreparedStatement>(conn, sql);
    }
    ++prepares_;
    lru_.emplace_front(sql, std::move(stmt));
    index_[sql] = lru_.begin();
    while (lru_.size() > capacity_) {
        // The map entry goes first, since its key is read from the node about to be popped.
        index_.erase(lru_.back().first);
        lru_.pop_back();
    }
    return *lru_.front().second;
}

void PreparedCache::Remove(const std::string& sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return;
    lru_.erase(it->second);
    index_.erase(it);
}

void PreparedCache::Clear() {
    index_.clear();
    lru_.clear();
}

}  // namespace db
