#include "db/connection.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <errmsg.h>
#include <mysql.h>

#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/memory_ceiling.hpp"
#include "core/stop_token_scope.hpp"
#include "db/db_error.hpp"
#include "db/nonblocking.hpp"
#include "db/prepared_statement.hpp"
#include "db/socket_holders.hpp"
#include "db/statement_watch.hpp"
#include "db/text_query.hpp"
#include "db/wait.hpp"

namespace db {

namespace {

// The client's "Can't connect to server on 'h' (115)" names neither the port
// nor what 115 means: both, for whoever reads the log.
std::string AddressNote(const std::string& text, const ConnectSettings& s) {
    std::string out = " [host " + s.host + ", port " + std::to_string(s.port);
    if (text.size() > 2 && text.back() == ')') {
        auto open = text.rfind('(');
        int code = 0;
        const char* first = text.data() + open + 1;
        const char* last = text.data() + text.size() - 1;
        if (open != std::string::npos) {
            auto [end, ec] = std::from_chars(first, last, code);
            if (ec == std::errc{} && end == last && code > 0) out += std::string(": ") + std::strerror(code);
        }
    }
    return out + "]";
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const ConnectSettings& s) {
    MYSQL* m = mysql_init(nullptr);
    if (!m) throw DbError(0, "mysql_init: out of memory");
    if (!SetNonBlocking(m)) {
        mysql_close(m);
        throw DbError(0, "mysql_options: out of memory");
    }
    unsigned protocol = MYSQL_PROTOCOL_TCP;  // also for "localhost"
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    // utf8mb4: MariaDB's "utf8" is utf8mb3 and refuses characters beyond the BMP.
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    my_bool reconnect = 0;
    mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
    unsigned timeout = static_cast<unsigned>(s.connectTimeout.count());
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    unsigned readTimeout = static_cast<unsigned>(s.readTimeout.count());
    if (readTimeout > 0) mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    unsigned writeTimeout = static_cast<unsigned>(s.writeTimeout.count());
    if (writeTimeout > 0) mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    // Results of CALL need multi-results; several statements in one text stay refused.
    unsigned long flags = CLIENT_MULTI_RESULTS | CLIENT_PS_MULTI_RESULTS;
    if (!Await(mysql_real_connect_start, mysql_real_connect_cont, m, s.host.c_str(), s.user.c_str(),
               s.password.c_str(), s.database.c_str(), s.port, static_cast<const char*>(nullptr), flags)) {
        DbError err = ErrorOf(m);
        Await(mysql_close_start, mysql_close_cont, m);
        std::string where = AddressNote(err.what(), s);
        logging::Error("database connect:", std::string(err.what()) + where);
        throw DbError(err.number(), err.what(), std::move(where));
    }
    return std::unique_ptr<Connection>(new Connection(m, s));
}

Connection::Connection(st_mysql* mysql, const ConnectSettings& settings)
    : mysql_(mysql), settings_(settings), heldSocket_(HoldSocket(mysql)) {}

Connection::~Connection() {
    statements_.Clear();
    ReleaseSocket(mysql_, heldSocket_);
    Await(mysql_close_start, mysql_close_cont, mysql_);
}

template <typename F>
auto Connection::Guard(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const DbError& err) {
        if (err.ConnectionLost() || mysql_errno(mysql_) == CR_COMMANDS_OUT_OF_SYNC) broken_ = true;
        throw;
    } catch (const core::CeilingReached&) {
        // Rows refused once their result was read to its end: nothing is half read.
        throw;
    } catch (...) {
        // Anything else (a row sink that stopped the read) left a result half read.
        broken_ = true;
        throw;
    }
}

// Runs f under a statement watch, until its time-out or `deadline`. The statement killed at its time-out fails
// as timed out; one whose read gave up (the read time-out, a lost link) may
// still run on the server, and is killed there before the failure goes on.
template <typename F>
auto Connection::Watched(std::chrono::milliseconds timeout, core::Deadline deadline, F&& f) -> decltype(f()) {
    if (timeout.count() == 0) timeout = settings_.statementTimeout;
    if (timeout.count() == 0) timeout = settings_.readTimeout;
    WatchedStatement watch(settings_, mysql_thread_id(mysql_), timeout, deadline);
    try {
        auto result = f();
        // A kill that crossed the statement's end may still hit the next one.
        if (watch.Killed()) broken_ = true;
        return result;
    } catch (const core::CeilingReached&) {
        // Its result was read to the end, as a statement that succeeded.
        if (watch.Killed()) broken_ = true;
        throw;
    } catch (const DbError& err) {
        if (watch.Killed()) {
            broken_ = true;
            // Interrupted (1317): never run again elsewhere, as a time-out is not.
            if (watch.Stopping()) throw DbError(1317, "statement stopped: the server is stopping");
            throw DbError(kStatementTimedOut, ErrorText(kStatementTimedOut, "statement time-out passed: killed"));
        }
        if (err.number() == CR_SERVER_LOST) KillQuery(settings_, mysql_thread_id(mysql_));
        throw;
    }
}

Result Connection::Run(const std::string& sql, std::span<const Param> params, bool textMode,
                       std::chrono::milliseconds timeout, RowSink* sink) {
    if (broken_) throw DbError(CR_SERVER_LOST, "connection is broken");
    // A client gone before its statement: nothing is sent. The watch's kill
    // could reach the server before the statement and be lost there.
    if (core::CurrentStopToken().stop_requested()) {
        throw DbError(kStatementTimedOut, ErrorText(kStatementTimedOut, "statement time-out passed: killed"));
    }
    // The request's statements end at its deadline; the connection's own
    // commands (begin, commit, rollback, its mode) only at their time-out, so
    // that a request past its deadline still ends its transaction cleanly.
    const core::Deadline deadline = core::CurrentDeadline();
    if (textMode) return Guard([&] { return Watched(timeout, deadline, [&] { return RunText(mysql_, sql, sink); }); });
    return Guard([&] {
        PreparedStatement& stmt = statements_.Get(mysql_, sql);
        try {
            return Watched(timeout, deadline, [&] { return stmt.Execute(params, sink); });
        } catch (const DbError& err) {
            // A statement that failed may hold state of that execute: prepare it afresh next time.
            if (err.number() != 0) statements_.Remove(sql);
            throw;
        }
    });
}

void Connection::Command(std::string_view sql) {
    Guard([&] {
        Result r = Watched({}, {}, [&] { return RunText(mysql_, sql); });
        (void)r;
    });
}

bool Connection::BeginImplicitly() {
    if (!Autocommit()) return false;
    Command("SET autocommit=0");
    return true;
}

void Connection::EnsureAutocommit() {
    if (!Autocommit()) Command("SET autocommit=1");
}

bool Connection::IdleAlive() const {
    if (broken_) return false;
    int fd = static_cast<int>(mysql_get_socket(mysql_));
    if (fd < 0) return false;
    // Known without a call: nothing came on it since its last statement.
    if (CurrentWaiter().HeldSocketQuiet(fd, SocketHolder(mysql_, fd))) return true;
    char byte;
    ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

unsigned long Connection::ServerThreadId() const { return mysql_thread_id(mysql_); }

bool Connection::InTransaction() const {
    unsigned int status = 0;
    if (mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return true;
    return (status & SERVER_STATUS_IN_TRANS) != 0;
}

bool Connection::Autocommit() const {
    unsigned int status = 0;
    // Unknown counts as on: the switch off is then sent, which holds either way.
    if (mariadb_get_infov(mysql_, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return true;
    return (status & SERVER_STATUS_AUTOCOMMIT) != 0;
}

void Connection::Ping() {
    Guard([&] {
        if (Await(mysql_ping_start, mysql_ping_cont, mysql_) != 0) throw ErrorOf(mysql_);
    });
}

}  // namespace db
