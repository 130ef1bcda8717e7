#pragma once

#include <memory>

#include "http/router.hpp"

namespace routes {

// Builds the router: global middlewares, mode, static mounts, then every
// group and route of every subsystem, in one place. Throws core::StartupError
// for an unknown RunMode.
std::unique_ptr<http::Router> InitRouter();

}  // namespace routes
