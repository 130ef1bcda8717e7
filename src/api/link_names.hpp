#pragma once

#include <string>
#include <string_view>

#include "db/engine.hpp"

namespace api {

// The names a link-table request chooses: the table, its owner column and its
// value column.
struct LinkNames {
    std::string table;
    std::string owner;
    std::string value;
};

// Checks the names against the catalogue of the database the engine is
// connected to: a base table and two of its columns, spelled exactly. The
// tables whose rows are run as SQL, the accounts, the roles and the error
// messages are refused like a missing table, so that no link call can store a
// statement or delete a user. Throws core::Error naming the first
// name that does not match (or the catalogue read's DbError).
void CheckLinkNames(db::Engine& engine, const LinkNames& names);

}  // namespace api
