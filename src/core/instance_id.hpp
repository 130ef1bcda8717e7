#pragma once

#include <string>

namespace core {

// This process among the instances that share one database: host name, process
// id and a random part, made once. It names the holder of the leases.
const std::string& InstanceId();

}  // namespace core
