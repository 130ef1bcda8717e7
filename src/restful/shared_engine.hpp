#pragma once

namespace db {
class Engine;
}

namespace restful {

// The one database engine of the process: made once by SQLInit and kept
// until the process ends; null before.
extern db::Engine* Engine;

// The shared engine; throws core::Error while SQLInit has not made it.
db::Engine& SharedEngine();

}  // namespace restful
