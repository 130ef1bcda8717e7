#include "db/db_error.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include "core/metrics.hpp"

namespace db {

namespace {

// Errors raised by the client library itself rather than by the server.
bool IsClientError(unsigned number) {
    return (number >= CR_MIN_ERROR && number <= CR_MAX_ERROR) || (number >= CER_MIN_ERROR && number <= CER_MAX_ERROR);
}

}  // namespace

bool IsConnectionLost(unsigned number) {
    if (IsClientError(number)) return true;
    // The server killed or is closing this connection.
    return number == ER_CONNECTION_KILLED || number == ER_SERVER_SHUTDOWN || number == ER_QUERY_INTERRUPTED ||
           number == ER_NET_READ_ERROR || number == ER_NET_WRITE_INTERRUPTED || number == ER_NET_PACKET_TOO_LARGE;
}

bool DbError::ConnectionLost() const { return IsConnectionLost(number_); }

bool DbError::EndsTransaction() const { return number_ == ER_LOCK_DEADLOCK || ConnectionLost(); }

bool DbError::NothingSent() const { return number_ == CR_SERVER_GONE_ERROR; }

std::string ErrorText(unsigned number, const char* message) {
    std::string msg = message ? message : "";
    if (IsClientError(number)) return msg;
    std::string text = "Error ";
    text += std::to_string(number);
    text += ": ";
    text += msg;
    return text;
}

DbError ErrorOf(MYSQL* conn) {
    metrics::DbErrors.fetch_add(1, std::memory_order_relaxed);
    unsigned number = mysql_errno(conn);
    return DbError(number, ErrorText(number, mysql_error(conn)));
}

DbError ErrorOf(MYSQL_STMT* stmt) {
    unsigned number = mysql_stmt_errno(stmt);
    // An error packet that arrives while rows are fetched is kept on the
    // connection, not on the statement.
    if (number == 0 && stmt->mysql && mysql_errno(stmt->mysql) != 0) return ErrorOf(stmt->mysql);
    metrics::DbErrors.fetch_add(1, std::memory_order_relaxed);
    return DbError(number, ErrorText(number, mysql_stmt_error(stmt)));
}

}  // namespace db
