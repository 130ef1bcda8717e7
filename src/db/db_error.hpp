#pragma once

#include <string>

#include "core/error.hpp"

// The client library's handles, known here by name only.
struct st_mysql;
struct st_mysql_stmt;

namespace db {

// A failed statement or connection. The text is "Error <number>: <message>"
// for errors the server reports and the client library's own message for
// failures of the client itself (connection lost, server gone).
// Whether error `number` means the connection can no longer be trusted (it is
// closed, never reused): the client's own errors, a kill, a shutdown, a broken
// network read or write.
bool IsConnectionLost(unsigned number);

class DbError : public core::Error {
public:
    DbError(unsigned number, const std::string& text, std::string where = {})
        : core::Error(text), number_(number), where_(std::move(where)) {}

    // The server's or the client library's error number; 0 for our own checks.
    unsigned number() const { return number_; }
    // Where it happened, " [host h, port p: what the errno means]" after a
    // failed connect: for the console and the log, never for a client, who
    // gets what() alone.
    const std::string& where() const { return where_; }
    // The connection can no longer be trusted: it is closed, never reused.
    bool ConnectionLost() const;
    // The server ended the open transaction with this error (a deadlock, a
    // lost connection): nothing more may run in it.
    bool EndsTransaction() const;
    // The client found the connection closed before it sent the statement
    // ("server has gone away"): running it again elsewhere is safe.
    bool NothingSent() const;

private:
    unsigned number_;
    std::string where_;
};

// The error text of decision "Error <number>: <message>" / client message.
std::string ErrorText(unsigned number, const char* message);
DbError ErrorOf(st_mysql* conn);
DbError ErrorOf(st_mysql_stmt* stmt);

}  // namespace db
