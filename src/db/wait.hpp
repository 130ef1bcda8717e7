#pragma once

// The waiter that every database wait goes through (core's, so that the
// server can put its own in place without knowing the database).
#include "core/waiter.hpp"

namespace db {

using core::Bell;
using core::CurrentWaiter;
using core::WaitClock;
using core::Waiter;
using core::WaiterScope;

}  // namespace db
