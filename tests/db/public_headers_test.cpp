// The database layer's public headers keep the client library's header out,
// as libpqxx keeps libpq-fe.h out of its own.
#include "db/db_error.hpp"
#include "db/engine.hpp"
#include "restful/exec.hpp"
#include "restful/query.hpp"
#include "db/row_set.hpp"
#include "db/session.hpp"
#include "restful/setup.hpp"

#ifdef _mysql_h
#error "mysql.h is reached through a public header of db/"
#endif

#include <gtest/gtest.h>

TEST(PublicHeaders, CompileWithoutTheClientLibraryHeader) {
    db::Column c;
    EXPECT_FALSE(c.IsUnsigned());
    EXPECT_EQ(c.TypeName(), "NULL");
}
