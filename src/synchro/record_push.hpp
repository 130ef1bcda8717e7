#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/row_set.hpp"

namespace synchro {

// The loading and the feeding records of today's and yesterday's trips of the
// installation's farm, each sent to the outside service once it is accepted.
void AddOtherDevice();
void AddOtherDeviceFeeding();
// The scheduled job: the loading push, then the feeding push; a fault ends
// the run in the log.
void PostTmrData();

// The JSON text of one record: `lines` are the rows of a lines query whose
// record id (column "rid") is `id`, in their order; every other column goes
// out as text (or null), those in `numbers` as decimal numbers (0 when NULL
// or empty). Keys sorted, <, > and & escaped.
std::string PushRecordJson(const std::string& id, const std::string& projName, const db::RowSet& lines,
                           const std::vector<std::string_view>& numbers);

// Whether the service's failure still means it holds the record.
bool AlreadyHeld(bool loading, const std::optional<std::string>& failure);

}  // namespace synchro
