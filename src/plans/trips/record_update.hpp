#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/session.hpp"
#include "db/value.hpp"

// The update of a record by its fields: only the non-zero fields (a text that
// is not empty, a number that is not 0) and the columns the caller must write
// are set, and an update with nothing to set fails.
namespace plans {

struct UpdateColumn {
    std::string name;
    db::Value value;
    bool write = false;  // the field is not zero, or the column must be written
};

inline bool NonZero(std::string_view text) { return !text.empty(); }
inline bool NonZero(int64_t n) { return n != 0; }

// UPDATE table SET (the columns to write) WHERE where, with whereParams bound
// after the values. Throws core::Error when there is no column to write and
// db::DbError when the statement fails.
db::Result UpdateRecord(db::Session& session, std::string_view table, const std::vector<UpdateColumn>& columns,
                        std::string_view where, const db::Params& whereParams);

}  // namespace plans
