#pragma once

namespace routes {

// Binds every route of every subsystem, in one place.
void Bind();

}  // namespace routes
