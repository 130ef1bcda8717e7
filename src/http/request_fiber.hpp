#pragma once

#include <functional>
#include <stop_token>

#include "http/session.hpp"

namespace http {

// Runs `task` as a stackful coroutine on the calling io thread (the one of
// `ex`): it starts at once and runs until it ends or waits. A database wait
// inside it, or a wait for a pooled connection, yields the thread to its
// other connections and resumes from `ex` when it is over. `done` runs on
// the io thread once the task ended. The coroutine's stack exists only while
// it runs. Neither may throw. `stop` (when given) is the request's stop
// token, installed for the task's turns (core::CurrentStopToken): its
// connection stops it when the client goes.
void RunAsFiber(IoExecutor ex, std::function<void()> task, std::function<void()> done, std::stop_token stop = {});

// Inside a request coroutine.
bool InFiber();

}  // namespace http
