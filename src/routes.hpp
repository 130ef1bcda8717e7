#pragma once

#include <memory>

#include "http/router.hpp"

namespace routes {

// Builds the router: global middlewares, mode, the application's pages, then
// the groups, with each area binding its own routes (and where they run) in
// the table's order. Throws core::StartupError for an unknown RunMode.
std::unique_ptr<http::Router> InitRouter();

}  // namespace routes
