#pragma once

#include "db/engine.hpp"

namespace restful {

// Small engines beside the shared one, on the same database settings, with
// short time-outs and no SQL echo: the leases' renewals and the readiness
// ping never wait behind the requests' pool, and a frozen database answers
// them within their time. Made at first use; throw core::Error while the
// shared engine is not set up.
db::Engine& LeaseEngine();   // 5 s time-outs
db::Engine& HealthEngine();  // 1 s time-outs

}  // namespace restful
