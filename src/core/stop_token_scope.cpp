#include "core/stop_token_scope.hpp"

namespace core {

namespace {

// A pointer, not a copy: installed at every turn of a coroutine.
thread_local const std::stop_token* current = nullptr;

}  // namespace

std::stop_token CurrentStopToken() { return current ? *current : std::stop_token(); }

StopTokenScope::StopTokenScope(const std::stop_token& token) : previous_(current) { current = &token; }

StopTokenScope::~StopTokenScope() { current = previous_; }

}  // namespace core
