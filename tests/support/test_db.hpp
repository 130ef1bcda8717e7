#pragma once

#include <mysql.h>

#include <string>

#include "db/connection.hpp"

namespace testsupport {

// Connection settings of the test database server, from the environment that
// scripts/test sets (TMR_TEST_DB_HOST, _PORT, _USER, _PASSWORD).
struct DbServer {
    std::string host = "127.0.0.1";
    unsigned port = 3307;
    std::string user = "root";
    std::string password;

    static DbServer FromEnv();
};

// A database of this test binary's own, created from schema/*.sql and dropped
// when the object goes away, so that test binaries can run in parallel.
class TestDatabase {
public:
    explicit TestDatabase(const std::string& prefix = "t");
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& name() const { return name_; }
    const DbServer& server() const { return server_; }
    // The settings that connect to this database, as the engine takes them.
    db::ConnectSettings Settings() const;
    // "host:port", the form of the database setting Host.
    std::string HostSetting() const;

    // A fresh connection to the test database (caller closes it); throws on failure.
    MYSQL* Connect() const;
    // Runs statements on the admin connection; throws std::runtime_error with the server's message.
    void Exec(const std::string& sql) const;

private:
    DbServer server_;
    std::string name_;
    MYSQL* admin_ = nullptr;
};

// Loads an SQL file of several statements (";" at line ends) into the given database.
void LoadSqlFile(MYSQL* conn, const std::string& path);

}  // namespace testsupport
