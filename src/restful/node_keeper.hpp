#pragma once

namespace restful {

// Start-up step after the database: unless the settings pin a node, claims
// one from the node leases for SnowIds and renews it every few seconds in a
// task of its own. Ids stop when the lease could not be renewed in time, and
// a lease taken over by another instance is replaced by a new claim.
// Throws core::StartupError with the text that ends the process.
void ClaimIdWorkerNode();

}  // namespace restful
