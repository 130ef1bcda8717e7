#pragma once

// The benchmark's scale farm (bench/charts/scale_farm.sql), made for a few
// days only, as a sample with every table the charts read.
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_db.hpp"

namespace reportstest {

inline void LoadScaleFarm(const testsupport::TestDatabase& db, int days) {
    std::ifstream in(std::string(TMR_SOURCE_DIR) + "/bench/charts/scale_farm.sql");
    std::stringstream text;
    text << in.rdbuf();
    db.Exec("SET @scale_days = " + std::to_string(days) + ";\n" + text.str());
}

}  // namespace reportstest
