/*
 * Holds the process-wide engine pointer and refuses access while it is null.
 */
#include "restful/shared_engine.hpp"

#include "core/error.hpp"

namespace restful {

db::Engine* Engine = nullptr;

db::Engine& SharedEngine() {
    if (!Engine) throw core::Error("database engine is not set up");
    return *Engine;
}

}  // namespace restful
