#include "db/retry_rule.hpp"

#include <mysqld_error.h>

#include "db/db_error.hpp"
#include "db/statement_watch.hpp"

namespace db {

bool MayRunAgain(bool readsOnly, const WorkFailure& failure) {
    if (!readsOnly || failure.sentIn == SentIn::Autocommit) return false;
    if (failure.error == ER_QUERY_INTERRUPTED || failure.error == kStatementTimedOut) return false;
    // A deadlock, at a statement or at the commit (a certification failure), was rolled back.
    if (failure.error == ER_LOCK_DEADLOCK) return true;
    return IsConnectionLost(failure.error) && failure.sentIn == SentIn::Transaction;
}

}  // namespace db
