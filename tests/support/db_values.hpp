#pragma once

#include <string>

namespace testsupport {

class TestDatabase;

// The first column of the first row of a query on the test database, as text
// ("" for no row or NULL). For checks of what a request left behind.
std::string ScalarQuery(const TestDatabase& db, const std::string& sql);

}  // namespace testsupport
