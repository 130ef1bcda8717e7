#pragma once

#include "db/engine.hpp"

namespace db {

// Whether the database node `engine` reaches may serve queries: a Galera node
// only while it is in the Primary component and ready (wsrep_ready ON; a node
// cut off from the others answers every query with error 1047), a server
// without Galera whenever it answers. Throws DbError when it does not answer.
bool GaleraNodeReady(Engine& engine);

}  // namespace db
