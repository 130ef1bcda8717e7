#pragma once

#include "http/context.hpp"

namespace api {

// POST "/authdata/Testpartitions": creates a database on a listed MySQL
// server and runs the creation script of table sql_new on it.
void Testpartitions(http::Context& c);

// POST "/authdata/testdata": echoes the body's sql and the caller's name.
void TestData(http::Context& c);

}  // namespace api
