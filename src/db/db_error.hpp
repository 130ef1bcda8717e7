#pragma once

#include <string>

#include <mysql.h>

#include "core/error.hpp"

namespace db {

// A failed statement or connection. The text is "Error <number>: <message>"
// for errors the server reports and the client library's own message for
// failures of the client itself (connection lost, server gone).
class DbError : public core::Error {
public:
    DbError(unsigned number, const std::string& text) : core::Error(text), number_(number) {}

    // The server's or the client library's error number; 0 for our own checks.
    unsigned number() const { return number_; }
    // The connection can no longer be trusted: it is closed, never reused.
    bool ConnectionLost() const;
    // The server ended the open transaction with this error (a deadlock, a
    // lost connection): nothing more may run in it.
    bool EndsTransaction() const;

private:
    unsigned number_;
};

// The error text of decision "Error <number>: <message>" / client message.
std::string ErrorText(unsigned number, const char* message);
DbError ErrorOf(MYSQL* conn);
DbError ErrorOf(MYSQL_STMT* stmt);

}  // namespace db
