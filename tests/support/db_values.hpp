#pragma once

#include <string>
#include <vector>

namespace testsupport {

class TestDatabase;

// The first column of the first row of a query on the test database, as text
// ("" for no row or NULL). For checks of what a request left behind.
std::string ScalarQuery(const TestDatabase& db, const std::string& sql);

// The first column of every row of a query on the test database, "NULL" for
// null; a failing query fails the test and answers no rows.
std::vector<std::string> Column(const TestDatabase& db, const std::string& sql);

}  // namespace testsupport
