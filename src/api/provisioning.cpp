#include "api/provisioning.hpp"

#include <chrono>
#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "api/provision_rules.hpp"
#include "boundary/json_body.hpp"
#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "core/setting.hpp"
#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/engine.hpp"
#include "db/identifier.hpp"
#include "db/pool.hpp"
#include "http/envelope.hpp"
#include "restful/statement_lookup.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::Request;
using boundary::SharedEngine;
using boundary::StepFailed;

using db::QuoteIdentifier;

namespace api {

namespace {

constexpr std::chrono::seconds kConnectTimeout{10};
// A script piece may build a large table: generous, but never endless.
constexpr std::chrono::seconds kReadTimeout{120};
constexpr std::chrono::seconds kWriteTimeout{60};
constexpr size_t kTargetConnections = 10;

const char kFailed[] = "失败";

// The script of sql_new's first row; throws what the read throws.
std::string ReadScript() {
    db::RowSet rows = SharedEngine().Query("SELECT * FROM sql_new ");
    if (rows.empty()) throw core::Error("sql_new holds no script");
    return rows.Cell(0, "sql").ToText();
}

// Creates the database when it is missing. Failures are only shown on the
// console: the script run that follows reports them.
void CreateDatabase(db::ConnectSettings settings, bool portValid, const std::string& portError,
                    const std::string& name) {
    if (!portValid) {
        core::ConsoleError("err2", portError);
        return;
    }
    settings.database = "mysql";
    std::unique_ptr<db::Connection> conn;
    try {
        conn = db::Connection::Open(settings);
    } catch (const db::DbError& err) {
        // Number 0: the client refused before reaching any server.
        core::ConsoleError(err.number() == 0 ? "err1" : "err2", err.what());
        return;
    }
    try {
        conn->Command("CREATE DATABASE IF NOT EXISTS " + QuoteIdentifier(name));
    } catch (const db::DbError& err) {
        core::ConsoleError("err2", err.what());
    }
}

}  // namespace

void Testpartitions(http::Context& c) {
    // Every answer is a success whose text says how it went; a failure reads
    // "失败：" before the target is reached and "失败" from then on.
    std::string failedAs = "失败：";
    Handle(
        c,
        [&](Request& rq) {
            auto answer = [&](const std::string& text) { rq.Answer(200, core::SUCCESS, text); };
            const JsonBody& body = rq.Body();
            const std::string name = body.Text("databaseName");
            const std::string user = body.Text("user");
            const std::string password = body.Text("passWord");
            const std::string host = body.Text("host");
            const std::string portText = body.Text("port");

            std::string script = ReadScript();
            std::vector<std::string> pieces = SplitScript(script);

            if (!ValidDatabaseName(name)) {
                return answer(std::string(kFailed) +
                              "database name must be 1 to 64 letters, digits, $, _ or characters from U+0080 to U+FFFF");
            }
            // The request chooses the server: only the listed ones are reached.
            if (!ProvisionHostAllowed(host, setting::DatabaseSetting.ProvisionHosts, setting::DatabaseSetting.Host)) {
                return answer(std::string(kFailed) + "host \"" + host + "\" is not listed in ProvisionHosts");
            }

            std::optional<unsigned> port = ParsePort(portText);
            const std::string portError = "invalid port \"" + portText + "\"";
            db::ConnectSettings target;
            target.host = UnbracketHost(host);
            target.port = port.value_or(0);
            target.user = user;
            target.password = password;
            target.connectTimeout = kConnectTimeout;
            target.readTimeout = kReadTimeout;
            target.writeTimeout = kWriteTimeout;

            CreateDatabase(target, port.has_value(), portError, name);

            target.database = name;
            db::Pool pool([&target] { return db::Connection::Open(target); });
            pool.SetMaxOpen(kTargetConnections);
            pool.SetMaxIdle(kTargetConnections);
            failedAs = kFailed;
            rq.Step("err3", [&] {
                if (!port) throw core::Error(portError);
                db::Lease first(pool);
            });

            // Pieces run on their own, without a transaction; a failure does not
            // stop the rest, and the last one is reported.
            std::optional<std::string> failure;
            for (const auto& piece : pieces) {
                if (piece.empty()) continue;
                try {
                    db::Lease conn(pool);
                    conn->Run(piece, {}, /*textMode=*/true);
                } catch (const db::DbError& err) {
                    core::ConsoleError("err4", err.what());
                    failure = err.what();
                }
            }
            if (failure) return answer(kFailed + *failure);
            answer("成功" + name);
        },
        [&](Request& rq, const StepFailed& failure) { rq.reply().Response(200, core::SUCCESS, failedAs + failure.what()); });
}

void TestData(http::Context& c) {
    Handle(c, [&](Request& rq) {
        std::string echo = "你录入的名字是：";
        echo += rq.Body().Text("sql");
        echo += "；token:";
        echo += c.Get("jwt_username").value_or("");
        rq.Answer(200, core::SUCCESS, echo);
    });
}

}  // namespace api
