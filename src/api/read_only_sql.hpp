#pragma once

#include <string_view>

namespace api {

// Whether a named statement only reads, so that running it twice changes
// nothing: a SELECT (or WITH) without locking reads, INTO or GET_LOCK.
bool ReadsOnly(std::string_view sql);

}  // namespace api
