#pragma once

#include <functional>
#include <memory>

#include "db/statement_watch.hpp"
#include "http/session.hpp"

namespace http {

// Runs `task` as a stackful coroutine on the calling io thread (the one of
// `ex`): it starts at once and runs until it ends or waits. A database wait
// inside it, or a wait for a pooled connection, yields the thread to its
// other connections and resumes from `ex` when it is over. `done` runs on
// the io thread once the task ended. The coroutine's stack exists only while
// it runs. Neither may throw. The statements it runs belong to `owner`
// (when given), which its connection gives up when the client goes.
void RunAsFiber(IoExecutor ex, std::function<void()> task, std::function<void()> done,
                std::shared_ptr<db::StatementOwner> owner = nullptr);

// Inside a request coroutine.
bool InFiber();

}  // namespace http
