// Helper of bench/generic/run: fills the benchmark's rows and named statement,
// issues the token that wrk sends, and is the yardstick: a bare Connector/C
// client that does per request what the generic query asks of the database
// (START TRANSACTION, the prepared statement with all rows fetched, COMMIT).
// The second yardstick runs the statement alone, in autocommit mode: the
// database work that the server itself does for a transaction of one read.
//
//   bench_generic fill
//   bench_generic token USER KEY
//   bench_generic bare CONNECTIONS SECONDS     prints "<requests/s> <p50 ms> <p99 ms>"
//   bench_generic alone CONNECTIONS SECONDS    the same for the statement alone
// Connection from TMR_BENCH_DB_HOST ("host:port"), _USER, _PASSWORD, _NAME.
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "auth/token.hpp"
#include "db/connection.hpp"
#include "support/bench_client.hpp"

namespace {

constexpr const char* kName = "benchGeneric";
// 20 rows of 10 columns for one farm.
constexpr const char* kSql =
    "SELECT id, pastureid, name, weight, ratio, created, note, cnt, flag, code FROM bench_rows WHERE pastureid = ? "
    "ORDER BY id";

using bench::LoadFigures;
using bench::Open;
using bench::Percentile;
using bench::Run;
using bench::RunWorkers;
using bench::Worker;

db::ConnectSettings Settings() { return bench::Settings("127.0.0.1:3413"); }

void Fill() {
    MYSQL* m = Open(Settings());
    Run(m, "DROP TABLE IF EXISTS bench_rows");
    Run(m,
        "CREATE TABLE bench_rows (id INT PRIMARY KEY, pastureid INT, name VARCHAR(40), weight DECIMAL(10,2), "
        "ratio DOUBLE, created DATETIME, note VARCHAR(100), cnt INT, flag TINYINT, code VARCHAR(20), "
        "KEY (pastureid, id))");
    std::string insert = "INSERT INTO bench_rows VALUES ";
    for (int i = 1; i <= 1000; ++i) {
        if (i > 1) insert += ',';
        std::string n = std::to_string(i);
        insert += "(" + n + "," + std::to_string((i - 1) / 20) + ",'pen " + n + "'," + n + ".25," + n +
                  ".125,'2024-03-05 06:07:08','feed line note number " + n + "'," + std::to_string(i * 3) + "," +
                  std::to_string(i % 2) + ",'C" + n + "')";
    }
    Run(m, insert);
    Run(m, std::string("DELETE FROM apisql WHERE sqlname = '") + kName + "'");
    std::string named = "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES ('";
    named += kName;
    named += "', '";
    named += kSql;
    named += "', 'pastureid', 1)";
    Run(m, named);
    mysql_close(m);
}

void BareLoop(const db::ConnectSettings& s, bool inTransaction, const std::atomic<bool>& stop, Worker& out) {
    MYSQL* m = Open(s);
    MYSQL_STMT* stmt = mysql_stmt_init(m);
    if (mysql_stmt_prepare(stmt, kSql, std::strlen(kSql))) throw std::runtime_error(mysql_stmt_error(stmt));
    char param[] = "7";
    unsigned long paramLength = 1;
    MYSQL_BIND pb{};
    pb.buffer_type = MYSQL_TYPE_STRING;
    pb.buffer = param;
    pb.buffer_length = 1;
    pb.length = &paramLength;
    mysql_stmt_bind_param(stmt, &pb);
    constexpr int kColumns = 10;
    char buffers[kColumns][128];
    unsigned long lengths[kColumns];
    my_bool nulls[kColumns];
    MYSQL_BIND rb[kColumns]{};
    for (int i = 0; i < kColumns; ++i) {
        rb[i].buffer_type = MYSQL_TYPE_STRING;
        rb[i].buffer = buffers[i];
        rb[i].buffer_length = sizeof buffers[i];
        rb[i].length = &lengths[i];
        rb[i].is_null = &nulls[i];
    }
    out.latencies.reserve(1 << 20);
    long rows = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        auto start = std::chrono::steady_clock::now();
        if (inTransaction) Run(m, "START TRANSACTION");
        if (mysql_stmt_execute(stmt)) throw std::runtime_error(mysql_stmt_error(stmt));
        mysql_stmt_bind_result(stmt, rb);
        while (mysql_stmt_fetch(stmt) == 0) ++rows;
        mysql_stmt_free_result(stmt);
        if (inTransaction) Run(m, "COMMIT");
        out.latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++out.requests;
    }
    if (rows != out.requests * 20) std::fputs("bench_generic: unexpected row count\n", stderr);
    mysql_stmt_close(stmt);
    mysql_close(m);
}

void Bare(int connections, double seconds, bool inTransaction) {
    auto s = Settings();
    std::vector<Worker> workers(static_cast<size_t>(connections));
    LoadFigures f = RunWorkers(workers, seconds, [&](const std::atomic<bool>& stop, Worker& w) {
        BareLoop(s, inTransaction, stop, w);
    });
    std::printf("%.0f %.3f %.3f\n", f.rate, f.p50, f.p99);
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "fill") {
            Fill();
        } else if (command == "token" && argc == 4) {
            std::printf("%s\n", auth::GenerateToken(argv[2], argv[3], std::time(nullptr)).c_str());
        } else if ((command == "bare" || command == "alone") && argc == 4) {
            Bare(std::max(1, std::atoi(argv[2])), std::atof(argv[3]), command == "bare");
        } else {
            std::fputs("usage: bench_generic fill | token USER KEY | bare|alone CONNECTIONS SECONDS\n", stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_generic: %s\n", e.what());
        return 1;
    }
    return 0;
}
