// Helper of bench/charts/run: generates the farms, issues the token that wrk
// sends, prints a chart's statement plan, and is the yardstick: a bare
// Connector/C client running a chart's final statement (the one the endpoint
// builds) as a prepared statement with every row fetched.
//
//   bench_charts fill
//   bench_charts token USER KEY
//   bench_charts bare CHART STATUS START STOP CONNECTIONS SECONDS   prints "<requests/s> <p50 ms> <p99 ms> <rows>"
//   bench_charts explain CHART STATUS START STOP
// CHART is the route's last word (accuracyAllFT, ...). Connection from
// TMR_BENCH_DB_HOST ("host:port"), _USER, _PASSWORD, _NAME.
#include <mysql.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string_view>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "auth/token.hpp"
#include "db/connection.hpp"
#include "reports/accuracy_period_handler.hpp"
#include "reports/accuracy_series_handler.hpp"
#include "reports/chart_frame.hpp"
#include "support/bench_client.hpp"

namespace {

using bench::LoadFigures;
using bench::Open;
using bench::Percentile;
using bench::Run;
using bench::RunWorkers;
using bench::Worker;

// Fills five tables with generated rows, or runs the statement that reports::BuildChartQuery makes
// for a chart, either under load or as EXPLAIN. main picks the job by command word and argument
// count, after which the handlers read argv by fixed position. Filling uses one connection and
// commits its inserts together. For a load run the query is built once and shared read-only by the
// worker loops, which open their own connections and write to their own Worker. Exceptions that
// reach main become exit code 1.
db::ConnectSettings Settings() { return bench::Settings("127.0.0.1:3414"); }

// Pieces of one text (string + chains trip a false warning of GCC 12 at -O3).
std::string Cat(std::initializer_list<std::string_view> parts) {
    // The views may point into temporaries of the caller, such as n(pen); those live until the
    // calling expression ends, and the result holds its own copy.
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

// Rows are written in batches of one statement each; Flush writes the rest.
class Batch {
public:
    // The connection is borrowed and must stay open until the last Flush. There is no destructor
    // that flushes, so the owner has to call Flush or lose the rows still held.
    Batch(MYSQL* m, std::string head) : m_(m), head_(std::move(head)) {}
    void Add(const std::string& values) {
        // The first row of a batch follows the INSERT head, later ones a comma, giving
        // "head(1,...),(2,...)".
        sql_ += sql_.empty() ? head_ : ",";
        sql_ += values;
        // With 131,760 loading lines this sends 65 full batches and leaves 1,760 rows for the
        // closing Flush.
        if (++n_ == 2000) Flush();
    }
    void Flush() {
        // A head without rows is not a valid statement, so an empty batch sends nothing.
        if (n_) Run(m_, sql_);
        // Empty text is also the sign by which Add knows to write the head again.
        sql_.clear();
        n_ = 0;
    }

private:
    MYSQL* m_;
    std::string head_, sql_;
    int n_ = 0;
};

// Three farms of the same size; farm 1 is the one charted. A year of plans,
// 6 trips a day of 20 loading, executed and delivery lines each.
void Fill() {
    MYSQL* m = Open(Settings());
    for (const char* t : {"downloadedplan", "downloadplandtl1", "downloadplandtl1_exec", "downloadplandtl2", "barmilk"})
        Run(m, std::string("DELETE FROM ") + t);
    // The inserts from here on share one transaction, instead of a commit per batch; the deletes
    // above run before it.
    Run(m, "SET autocommit = 0");
    Batch plans(m, "INSERT INTO downloadedplan (id, pastureid, mydate, projname, templetname, tempid, times, sort,"
                   " lweight, iweight, intime, lpplantype) VALUES ");
    Batch loads(m, "INSERT INTO downloadplandtl1 (pid, pastureid, type, sort, fid, fname, lweight, actualweightminus,"
                   " feedallowratio) VALUES ");
    Batch execs(m, "INSERT INTO downloadplandtl1_exec (id, pid, pastureid, date, type, fname, lweight,"
                   " actualweightminus, feedallowratio, buttontype, intime) VALUES ");
    Batch drops(m, "INSERT INTO downloadplandtl2 (pid, pastureid, type, fbarid, fname, date, sort, lweight,"
                   " actualweightminus, intime) VALUES ");
    Batch milk(m, "INSERT INTO barmilk (pastureid, barid, productdate, product, cowsum, bigcowclass, cowclass)"
                  " VALUES ");
    // Both counters run on across the farms, so ids stay unique: farm 2 starts at plan 2197, after
    // 366 * 6 plans of farm 1.
    long id = 0, lineId = 0;
    // A fixed seed gives the same rows on every fill, which keeps runs comparable. Adding or
    // moving a rnd call changes all values drawn after it.
    unsigned seed = 12345;
    auto rnd = [&seed](int n) {
        // Unsigned arithmetic wraps without undefined behaviour. The result comes from the upper
        // 16 bits because the low bits of such a generator repeat quickly; it lies in 0 to n - 1.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    };
    auto n = [](long v) { return std::to_string(v); };
    for (int farm = 1; farm <= 3; ++farm) {
        std::string f = n(farm);
        // The three farms give 720 rows, less than one batch, so they are sent by the closing
        // Flush. pen % 4 puts five pens in each of class0 to class3.
        for (int pen = 1; pen <= 20; ++pen)
            for (int month = 1; month <= 12; ++month)
                milk.Add(Cat({"(", f, ",", n(pen), ",'2024-", month < 10 ? "0" : "", n(month),
                              "-01',30,50,'泌乳牛','class", n(pen % 4), "')"}));
        // 2024 is a leap year, so 366 days run from 1 January to 31 December.
        for (int day = 0; day < 366; ++day) {
            char date[16];
            std::tm tm{};
            tm.tm_year = 124;
            tm.tm_mon = 0;
            // The day may exceed the month's length; mktime carries it over. Day 31 of the loop
            // gives tm_mday 32, which becomes 2024-02-01.
            tm.tm_mday = 1 + day;
            std::mktime(&tm);
            std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
            std::string d = Cat({"'", date, "'"});
            for (int trip = 1; trip <= 6; ++trip) {
                std::string pid = n(++id);
                // Trips 1 to 5 get types 1, 2, 0, 1, 2; trip 6 would get 0 again and is given 3
                // instead.
                int type = trip == 6 ? 3 : trip % 3;
                plans.Add(Cat({"(", pid, ",", f, ",", d, ",'Trip", n(trip), "','TMR", n(trip % 3), "',", n(trip % 3),
                               ",", n(1 + trip % 2), ",", n(trip), ",4000,", n(3800 + rnd(400)), ",CONCAT(", d,
                               ",' 06:00:00'),", n(type), ")"}));
                for (int line = 1; line <= 20; ++line) {
                    std::string lw = n(100 + line * 5), act = n(95 + line * 5 + rnd(12)), ln = n(line);
                    // Padded to two digits, so the times run from 06:01:00 to 06:20:00.
                    std::string minute = Cat({line < 10 ? "0" : "", ln});
                    std::string fname = Cat({"'feed", ln, "'"});
                    // About one executed line in fifty becomes an outlier of 500 to 699, against
                    // planned weights of 105 to 200. The loading and delivery rows keep the
                    // ordinary weight.
                    std::string executed = rnd(50) == 0 ? n(500 + rnd(200)) : act;
                    loads.Add(Cat({"(", pid, ",", f, ",0,", ln, ",", ln, ",", fname, ",", lw, ",", act, ",5)"}));
                    execs.Add(Cat({"(", n(++lineId), ",", pid, ",", f, ",", d, ",0,", fname, ",", lw, ",", executed,
                                   ",5,", n(1 + rnd(3)), ",CONCAT(", d, ",' 06:", minute, ":00'))"}));
                    // fbarid runs from 1 to 20, the same numbers as barid in barmilk.
                    drops.Add(Cat({"(", pid, ",", f, ",0,", ln, ",'P", ln, "',", d, ",", ln, ",", lw, ",", act,
                                   ",CONCAT(", d, ",' 07:", minute, ":00'))"}));
                }
            }
        }
    }
    // The partial batches must go out before COMMIT; with autocommit off, rows sent after it would
    // be rolled back when the connection closes.
    plans.Flush();
    loads.Flush();
    execs.Flush();
    drops.Flush();
    milk.Flush();
    Run(m, "COMMIT");
    // Refreshes the table statistics, so that the optimizer plans for the new rows and not for the
    // former contents.
    Run(m, "ANALYZE TABLE downloadedplan, downloadplandtl1, downloadplandtl1_exec, downloadplandtl2, barmilk");
    mysql_close(m);
}

// The map holds addresses, so no chart is copied, and it is built on the first call. An unknown
// name throws, which main reports.
const reports::Chart& ChartNamed(const std::string& name) {
    static const std::map<std::string, const reports::Chart*> charts = {
        {"accuracyAllFT", &reports::kAccuracyAllFT}, {"accuracyAllNQ", &reports::kAccuracyAllNQ},
        {"accuracyAllCC", &reports::kAccuracyAllCC}, {"accuracyAllLS", &reports::kAccuracyAllLS},
        {"accuracyAllJH", &reports::kAccuracyAllJH}, {"accuracyAllHL", &reports::kAccuracyAllHL},
        {"accuracyAllQX", &reports::kAccuracyAllQX}};
    auto it = charts.find(name);
    if (it == charts.end()) throw std::runtime_error("no chart " + name);
    return *it->second;
}

// Both callers have CHART STATUS START STOP at argv[2] to argv[5]; main checks the count
// beforehand. The final "1" is the charted farm.
reports::ChartQuery QueryOf(char** argv) {
    return reports::BuildChartQuery(ChartNamed(argv[2]), {"bench", argv[3], argv[4], argv[5], "1"});
}

// Runs in a worker thread with a connection and statement of its own, since one connection cannot
// serve two threads at once. q must outlive the loop because the bindings point into its values.
void BareLoop(const db::ConnectSettings& s, const reports::ChartQuery& q, const std::atomic<bool>& stop, Worker& out) {
    MYSQL* m = Open(s);
    MYSQL_STMT* stmt = mysql_stmt_init(m);
    if (mysql_stmt_prepare(stmt, q.sql.data(), q.sql.size())) throw std::runtime_error(mysql_stmt_error(stmt));
    // The bindings keep pointers to these elements, so the vectors are sized once and must not
    // grow afterwards.
    std::vector<unsigned long> paramLengths(q.values.size());
    std::vector<MYSQL_BIND> pb(q.values.size());
    for (size_t i = 0; i < q.values.size(); ++i) {
        paramLengths[i] = q.values[i].size();
        pb[i].buffer_type = MYSQL_TYPE_STRING;
        pb[i].buffer = const_cast<char*>(q.values[i].data());
        pb[i].buffer_length = paramLengths[i];
        pb[i].length = &paramLengths[i];
    }
    // The values stay the same, so binding once serves all executions.
    mysql_stmt_bind_param(stmt, pb.data());
    // Charts may differ in their columns; the prepared statement tells their number before it is
    // first executed.
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    size_t columns = mysql_num_fields(meta);
    mysql_free_result(meta);
    // Values arrive as text of up to 256 bytes; a longer one is cut and the fetch returns
    // MYSQL_DATA_TRUNCATED.
    std::vector<std::array<char, 256>> buffers(columns);
    std::vector<unsigned long> lengths(columns);
    std::vector<my_bool> nulls(columns);
    std::vector<MYSQL_BIND> rb(columns);
    for (size_t i = 0; i < columns; ++i) {
        rb[i].buffer_type = MYSQL_TYPE_STRING;
        rb[i].buffer = buffers[i].data();
        rb[i].buffer_length = buffers[i].size();
        rb[i].length = &lengths[i];
        rb[i].is_null = &nulls[i];
    }
    // The flag carries no other data, so relaxed order is enough. It is read between requests, so
    // a request already begun is finished and counted.
    while (!stop.load(std::memory_order_relaxed)) {
        auto start = std::chrono::steady_clock::now();
        if (mysql_stmt_execute(stmt)) throw std::runtime_error(mysql_stmt_error(stmt));
        mysql_stmt_bind_result(stmt, rb.data());
        long rows = 0;
        // A cut row still counts as a row; otherwise the loop would end at the first long text.
        for (int rc; (rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED;) ++rows;
        // Releases the result so that the statement can run again on this connection.
        mysql_stmt_free_result(stmt);
        out.latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++out.requests;
        // Holds the row count of the latest request, not a sum.
        out.rows = rows;
    }
    mysql_stmt_close(stmt);
    mysql_close(m);
}

void Bare(char** argv) {
    reports::ChartQuery q = QueryOf(argv);
    // atoi yields 0 for text that is no number; the lower bound of 1 also ensures that
    // workers.front() exists.
    int connections = std::max(1, std::atoi(argv[6]));
    double seconds = std::atof(argv[7]);
    auto s = Settings();
    std::vector<Worker> workers(static_cast<size_t>(connections));
    LoadFigures f = RunWorkers(workers, seconds, [&](const std::atomic<bool>& stop, Worker& w) { BareLoop(s, q, stop, w); });
    std::printf("%.1f %.3f %.3f %ld\n", f.rate, f.p50, f.p99, workers.front().rows);
}

// EXPLAIN of the final statement with its values written in as literals.
void Explain(char** argv) {
    reports::ChartQuery q = QueryOf(argv);
    MYSQL* m = Open(Settings());
    std::string sql = "EXPLAIN ";
    size_t v = 0;
    for (char ch : q.sql) {
        // Each ? counts as a placeholder, so the statement must not have one inside a quoted text.
        // at() throws if the values run out.
        if (ch != '?') {
            sql += ch;
            continue;
        }
        std::string value = q.values.at(v++);
        // Escaping can double each byte and adds a terminator: O'Neil has 6 bytes, gets room for
        // 13 and shrinks to the 7 used.
        std::vector<char> escaped(value.size() * 2 + 1);
        escaped.resize(mysql_real_escape_string(m, escaped.data(), value.data(), value.size()));
        sql += Cat({"'", std::string_view(escaped.data(), escaped.size()), "'"});
    }
    Run(m, sql);
    MYSQL_RES* res = mysql_store_result(m);
    unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned i = 0; i < n; ++i) std::printf("%s%s", i ? " | " : "", fields[i].name);
    std::printf("\n");
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        // A NULL column comes as a null pointer, which %s must not be given.
        for (unsigned i = 0; i < n; ++i) std::printf("%s%s", i ? " | " : "", row[i] ? row[i] : "NULL");
        std::printf("\n");
    }
    mysql_free_result(res);
    mysql_close(m);
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "fill") {
            Fill();
        } else if (command == "token" && argc == 4) {
            std::printf("%s\n", auth::GenerateToken(argv[2], argv[3], std::time(nullptr)).c_str());
        } else if (command == "bare" && argc == 8) {
            // The count of 8 guarantees argv[2] to argv[7], which Bare and QueryOf read unchecked.
            Bare(argv);
        } else if (command == "explain" && argc == 6) {
            Explain(argv);
        } else {
            std::fputs("usage: bench_charts fill | token USER KEY | bare CHART STATUS START STOP CONNECTIONS SECONDS"
                       " | explain CHART STATUS START STOP\n",
                       stderr);
            // Wrong usage exits with 2, a failed job with 1, so a calling script can tell them
            // apart.
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_charts: %s\n", e.what());
        return 1;
    }
    return 0;
}
