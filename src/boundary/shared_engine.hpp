#pragma once

#include "restful/shared_engine.hpp"

namespace boundary {

// The features reach the process's engine here; restful keeps it, as its
// statements run on it. Throws core::Error while it is not set up.
using restful::SharedEngine;

}  // namespace boundary
