#pragma once

#include <string_view>

namespace db {

// Whether a named statement only reads, so that running it twice changes
// nothing: a SELECT (or WITH) without locking reads, INTO, sequence values, or
// a call of anything but a known built-in function that only reads (a stored
// function may write, GET_LOCK and RELEASE_ALL_LOCKS change the session's
// locks). Doubtful texts count as writes: that only costs a retry.
bool ReadsOnly(std::string_view sql);

}  // namespace db
