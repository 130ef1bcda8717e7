#pragma once

#include <string>

#include <mysql.h>

namespace db {

// A TIME value in the server's own text form: "[-]hh:mm:ss[.fraction]", hours
// past 24 kept, as many fraction digits as the column declares.
std::string TimeText(const MYSQL_TIME& t, unsigned decimals);

}  // namespace db
