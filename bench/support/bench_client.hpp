#pragma once

// What the benchmarks' bare Connector/C clients share: the settings from the
// environment, a connection like the engine's, a statement, a percentile.
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.hpp"

namespace bench {

inline std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// TMR_BENCH_DB_HOST ("host:port"), _USER, _PASSWORD, _NAME.
inline db::ConnectSettings Settings(const char* defaultHost) {
    return db::ConnectSettings::FromHost(Env("TMR_BENCH_DB_HOST", defaultHost), Env("TMR_BENCH_DB_USER", "tmr"),
                                         Env("TMR_BENCH_DB_PASSWORD", "tmr"), Env("TMR_BENCH_DB_NAME", "tmr"));
}

// TCP and utf8, as the engine connects.
inline MYSQL* Open(const db::ConnectSettings& s) {
    MYSQL* m = mysql_init(nullptr);
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8");
    if (!mysql_real_connect(m, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(), s.port,
                            nullptr, CLIENT_MULTI_RESULTS)) {
        std::string err = mysql_error(m);
        mysql_close(m);
        throw std::runtime_error("connect: " + err);
    }
    return m;
}

inline void Run(MYSQL* m, const std::string& sql) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0)
        throw std::runtime_error(sql.substr(0, 200) + ": " + mysql_error(m));
}

// The value at fraction p of sorted values (0 for none).
inline double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

// What one load thread counted.
struct Worker {
    long requests = 0;
    long rows = 0;
    std::vector<double> latencies;  // milliseconds
};

struct LoadFigures {
    double rate = 0;  // requests a second
    double p50 = 0;   // milliseconds
    double p99 = 0;
};

// Runs `loop(stop, worker)` on a thread per worker for `seconds`, then sums
// up what they counted.
template <class Loop>
LoadFigures RunWorkers(std::vector<Worker>& workers, double seconds, Loop loop) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (auto& w : workers) threads.emplace_back([&stop, &w, &loop] { loop(stop, w); });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long total = 0;
    std::vector<double> all;
    for (auto& w : workers) {
        total += w.requests;
        all.insert(all.end(), w.latencies.begin(), w.latencies.end());
    }
    std::sort(all.begin(), all.end());
    return {static_cast<double>(total) / elapsed, Percentile(all, 0.50), Percentile(all, 0.99)};
}

}  // namespace bench
