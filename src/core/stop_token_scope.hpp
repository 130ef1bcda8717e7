#pragma once

#include <stop_token>

namespace core {

// The stop token of the request whose code this thread runs now: stopped
// once the request's client went, so that what runs for it (a statement
// under watch) gives up instead of running on for nobody. An empty token
// outside a request.
std::stop_token CurrentStopToken();

// Installs `token` on this thread until the scope ends (a request's
// coroutine, for each of its turns); the previous one comes back. The token
// must outlive the scope.
class StopTokenScope {
public:
    explicit StopTokenScope(const std::stop_token& token);
    ~StopTokenScope();
    StopTokenScope(const StopTokenScope&) = delete;
    StopTokenScope& operator=(const StopTokenScope&) = delete;

private:
    const std::stop_token* previous_;
};

}  // namespace core
