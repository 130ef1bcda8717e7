#pragma once

namespace http {
class Context;
}

namespace synchro {

// POST "/authdata/getDorm": the farm's master data taken over from the outside
// service, in five pulls that commit one by one.
void GetDorm(http::Context& c);

}  // namespace synchro
