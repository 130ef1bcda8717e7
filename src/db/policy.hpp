#pragma once

namespace db {

// How a unit of work holds its statements: the one word its handler names.
enum class Policy {
    // All or nothing: a failed begin, statement or commit is the work's failure.
    AllOrNothing,
    // A transaction when one can begin; after a failed begin the statements
    // take effect one by one. A failed statement or commit is still a failure.
    BestEffort,
    // BestEffort for work that only reads: when the server undid all of it (a
    // deadlock, a lost connection before its COMMIT) it runs once more from
    // its start, as long as every statement it ran only read.
    Reads,
    // Reads of a single statement, which runs on its own in autocommit mode:
    // nothing to commit, so nothing to wait for (and never run again).
    OneRead,
};

}  // namespace db
