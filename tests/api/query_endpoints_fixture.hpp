#pragma once

// The real server over a table of numbers and the statements of the query
// endpoints (GetDataByName, GetDataBySqlIN) that read it.
#include <gtest/gtest.h>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace querytest {

using nlohmann::json;

inline const testsupport::Headers kNoToken = testsupport::TypeAndToken("application/json", "");

class Query : public testsupport::ServerSuite<Query> {
public:
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("CREATE TABLE nums (n INT PRIMARY KEY, label VARCHAR(10))");
        db.Exec("INSERT INTO nums VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e')");
        db.Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('echo1', 'SELECT ? AS a', 'a', 1),"
            "('echo2', 'SELECT ? AS a, ? AS b', 'a, Jwt_UserName ', 1),"
            "('echoDup', 'SELECT ? AS a, ? AS b', 'a,a', 1),"
            "('echoNone', 'SELECT ''none'' AS a', '', 1),"
            "('echoSnowid', 'SELECT ? AS a', 'snowid', 1),"
            "('pageRows', 'SELECT n, label FROM nums WHERE n >= ? ORDER BY n', 'min', 1),"
            "('withSemicolon', 'SELECT 1 AS a; SELECT 2', '', 1),"
            "('badColumn', 'SELECT nope FROM nums WHERE n > ?', 'min', 1),"
            "('getNoMesList', 'SELECT ? AS a', 'a', 1),"
            "('secretEcho', 'SELECT ? AS a, ? AS b', 'user,password', 1),"
            "('disabled', 'SELECT 1 AS a', '', 0),"
            "('manyRows', 'SELECT seq AS n, CONCAT(''r'', seq) AS s FROM seq_1_to_60000 WHERE seq <= ?', 'most', 1),"
            "('lateFailure', 'SELECT fail_at(seq, ?) AS n, REPEAT(''x'', 40) AS s FROM seq_1_to_60000', 'at', 1),"
            "('sleepHang', 'SELECT SLEEP(?) AS hangupProbe', 's', 1)");
        // A failure that comes with a row far into the result, after many were sent.
        db.Exec(
            "CREATE FUNCTION fail_at(n BIGINT, at BIGINT) RETURNS BIGINT DETERMINISTIC BEGIN "
            "IF n = at THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'late failure'; END IF; RETURN n; END");
        // A translation the table already holds.
        db.Exec("INSERT INTO err_msg (err, msg) VALUES ('can not have ;', '语句不可含分号')");
    }
    static testsupport::ProgramDir::Settings Overrides() { return {{"server", {{"OpenSqlNames", "echo2, pageRows"}}}}; }
};

}  // namespace querytest
