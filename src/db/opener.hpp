#pragma once

#include <functional>
#include <memory>

#include "db/connection.hpp"

namespace db {

// Runs `open` on the process's one opening thread when that thread is free,
// otherwise on the caller's own; rethrows what `open` throws.
//
// Why: a pooled connection lives for tens of seconds among the requests'
// short-lived blocks. Opened on whichever worker needed it, each wave of
// retirements put the new connections into other arenas of the allocator
// than the old ones had freed, and the holes left behind made the process
// grow for minutes. Opened on one thread, they share its arena and each wave
// reuses what the last one freed. A busy opener (a slow or unreachable
// server) never makes a caller wait for another caller's open.
std::unique_ptr<Connection> OpenApart(const std::function<std::unique_ptr<Connection>()>& open);

}  // namespace db
