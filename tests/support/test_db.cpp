/*
 * Gives a test its own database on the server named by the environment. One admin connection
 * creates the database, loads the schema files into it, serves Exec and finally drops it; Connect
 * opens further connections that belong to the caller. Open and Run do the connecting and the
 * running of statements for all of this and turn client errors into exceptions.
 */
#include "support/test_db.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// A variable that is set but empty counts as unset.
std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

MYSQL* Open(const DbServer& s, const char* db) {
    MYSQL* conn = mysql_init(nullptr);
    // Without this the client library would take a Unix socket for the host "localhost" and ignore
    // the port.
    unsigned proto = MYSQL_PROTOCOL_TCP;
    mysql_options(conn, MYSQL_OPT_PROTOCOL, &proto);
    mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(conn, s.host.c_str(), s.user.c_str(), s.password.c_str(), db, s.port, nullptr,
                            CLIENT_MULTI_STATEMENTS)) {
        // The message belongs to the handle, so it is copied before mysql_close frees it.
        std::string err = mysql_error(conn);
        mysql_close(conn);
        throw std::runtime_error("test database connect: " + err);
    }
    return conn;
}

void Run(MYSQL* conn, const std::string& sql) {
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
        throw std::runtime_error("test database: " + std::string(mysql_error(conn)) + " in: " + sql.substr(0, 200));
    }
    // Drain every result of a multi-statement text.
    do {
        // Results left unread would make the next command on this connection fail as out of sync.
        if (MYSQL_RES* res = mysql_store_result(conn)) mysql_free_result(res);
    } while (mysql_next_result(conn) == 0);
    // mysql_next_result ends the loop both when no result is left and when a later statement
    // failed; the error number tells the two apart.
    if (mysql_errno(conn) != 0) {
        throw std::runtime_error("test database: " + std::string(mysql_error(conn)));
    }
}

}  // namespace

DbServer DbServer::FromEnv() {
    DbServer s;
    s.host = Env("TMR_TEST_DB_HOST", s.host);
    s.port = static_cast<unsigned>(std::stoul(Env("TMR_TEST_DB_PORT", std::to_string(s.port))));
    s.user = Env("TMR_TEST_DB_USER", s.user);
    s.password = Env("TMR_TEST_DB_PASSWORD", s.password);
    return s;
}

void LoadSqlFile(MYSQL* conn, const std::string& path) {
    // DELIMITER is a command of the mariadb client, not of the server: a
    // chunk ends where the client would send it.
    std::ifstream in(path);
    std::string chunk, line, delimiter = ";";
    // Chunks of nothing but white space are dropped, because the server reports an empty query as
    // an error.
    auto send = [&] {
        if (chunk.find_first_not_of(" \t\r\n") != std::string::npos) Run(conn, chunk);
        chunk.clear();
    };
    while (std::getline(in, line)) {
        if (line.rfind("DELIMITER ", 0) == 0) {
            // Text gathered under the old delimiter is sent before the new one takes effect.
            send();
            delimiter = line.substr(10);
            while (!delimiter.empty() && std::isspace(static_cast<unsigned char>(delimiter.back()))) delimiter.pop_back();
            continue;
        }
        size_t end = line.find_last_not_of(" \t\r");
        // Under ";" lines just pile up and the server splits them as one multi-statement text.
        // Under "//" the line "END //" has end 5, the comparison starts at 4, and "END " completes
        // the chunk. The size test keeps that subtraction from wrapping on short lines.
        if (delimiter != ";" && end != std::string::npos && end + 1 >= delimiter.size() &&
            line.compare(end + 1 - delimiter.size(), delimiter.size(), delimiter) == 0) {
            chunk += line.substr(0, end + 1 - delimiter.size());
            send();
            continue;
        }
        chunk += line;
        chunk += '\n';
    }
    send();
}

TestDatabase::TestDatabase(const std::string& prefix) : server_(DbServer::FromEnv()) {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process id separates binaries running in parallel, the clock part several databases
    // within one process.
    name_ = prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(stamp % 1000000);
    admin_ = Open(server_, nullptr);
    Run(admin_, "CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
    // Makes the schema files and Exec work on the new database without naming it.
    Run(admin_, "USE `" + name_ + "`");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TMR_SOURCE_DIR) + "/schema")) {
        if (entry.is_regular_file() && entry.path().extension() == ".sql") files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting loads the files by name, so a later one
    // can build on an earlier one.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) LoadSqlFile(admin_, f.string());
}

TestDatabase::~TestDatabase() {
    if (admin_) {
        // An exception leaving a destructor would end the process, so a failed drop is ignored.
        try {
            Run(admin_, "DROP DATABASE IF EXISTS `" + name_ + "`");
        } catch (...) {
        }
        mysql_close(admin_);
    }
}

db::ConnectSettings TestDatabase::Settings() const {
    db::ConnectSettings c;
    c.host = server_.host;
    c.port = server_.port;
    c.user = server_.user;
    c.password = server_.password;
    c.database = name_;
    return c;
}

std::string TestDatabase::HostSetting() const { return server_.host + ":" + std::to_string(server_.port); }

MYSQL* TestDatabase::Connect() const { return Open(server_, name_.c_str()); }

void TestDatabase::Exec(const std::string& sql) const { Run(admin_, sql); }

}  // namespace testsupport
