#include "routes.hpp"

namespace routes {

void Bind() {}

}  // namespace routes
