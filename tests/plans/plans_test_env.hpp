#pragma once

#include <memory>
#include <string>

#include "core/id_worker.hpp"
#include "db/connection.hpp"
#include "plans/row_values.hpp"
#include "restful/setup.hpp"
#include "support/test_db.hpp"

namespace planstest {

// The test binary's own database, dropped when the binary ends.
inline testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("plans");
    return db;
}

// The shared engine over that database and the shared id worker.
inline void InitEngine() {
    restful::SQLInit(Db().Settings(), 1000, 10, false);
    if (!core::SnowIds) core::SnowIds = core::NewIdWorker(1);
}

// Runs statements (several, separated by ";") on the admin connection.
inline void Exec(const std::string& sql) { Db().Exec(sql); }

inline db::RowSet Rows(const std::string& sql) { return restful::Engine->Query(sql); }

inline double Number(const std::string& sql) { return plans::RowDouble(Rows(sql), 0, "v"); }

}  // namespace planstest
