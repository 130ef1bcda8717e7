#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

struct st_mysql;

namespace db {

class PreparedStatement;

// The prepared statements of one connection by SQL text, least recently used
// evicted beyond the capacity.
class PreparedCache {
public:
    static constexpr size_t kCapacity = 64;

    explicit PreparedCache(size_t capacity = kCapacity);
    ~PreparedCache();
    PreparedCache(const PreparedCache&) = delete;
    PreparedCache& operator=(const PreparedCache&) = delete;

    // The statement for this text, prepared on a miss. When the server's limit
    // of prepared statements is reached (1461), the cache is cleared and the
    // prepare tried once more. Throws DbError.
    PreparedStatement& Get(st_mysql* conn, const std::string& sql);
    // Drops one statement (after a failure that may have left it unusable).
    void Remove(const std::string& sql);
    void Clear();

    size_t size() const { return lru_.size(); }
    // Statements prepared over the life of the connection.
    size_t prepares() const { return prepares_; }

private:
    using Entry = std::pair<std::string, std::unique_ptr<PreparedStatement>>;
    size_t capacity_;
    size_t prepares_ = 0;
    std::list<Entry> lru_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace db
