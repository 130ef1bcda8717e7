#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace db {
class Session;
}

namespace synchro {

// What the skip test of the feed and formula pulls compares with: the rows
// of `sql` (columns `name` and `backup2`, the farm as its one parameter) as
// name to backup2, NULL as "-1".
std::map<std::string, std::string> StoredVersions(db::Session& session, const std::string& sql, int64_t farm);

}  // namespace synchro
