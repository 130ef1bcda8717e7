#pragma once

#include "http/context.hpp"

namespace api {

// POST "/authdata/ExecDataByConfig": a step script run as one transaction.
void ExecDataByConfig(http::Context& c);

}  // namespace api
