#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The process's counters for an operator's scraper, and their text in the
// Prometheus exposition format. Counting is a few relaxed atomic additions on
// fixed slots: no lock and no allocation on the way of a request.
namespace metrics {

// Upper bounds (seconds) of the latency histogram's buckets; +Inf follows.
inline constexpr std::array<double, 12> kLatencyBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                       0.1,   0.25,   0.5,   1,    2.5,   10};
// Distinct statuses counted apart per route; later ones share the last slot.
inline constexpr std::size_t kStatusSlots = 8;

// Counts by a small number (an HTTP status, a reply code): the first free slot
// takes a value, the last one any value beyond.
struct Tally {
    std::array<std::atomic<int>, kStatusSlots> value{};
    std::array<std::atomic<std::uint64_t>, kStatusSlots> count{};
    void Add(int v);
};

// The counters of one route pattern.
struct RouteStats {
    std::string method;
    std::string pattern;
    Tally byStatus;
    Tally byCode;  // the reply code of the envelope, for replies that carry one
    std::array<std::atomic<std::uint64_t>, kLatencyBounds.size() + 1> buckets{};
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> sumNanos{0};
};

// A slot for a route pattern, made at start-up (routes are bound before any
// request). The same method and pattern give the same slot.
std::size_t RouteSlot(std::string_view method, std::string_view pattern);
// The slot of requests that match no route (404s, redirects), by method:
// route "unmatched"; methods beyond the standard ones share method "other".
std::size_t UnmatchedSlot(std::string_view method);
// Counts one answered request of the route; `code` is the reply code of its
// envelope (most failures answer HTTP 200 with a failure code), 0 without one.
void CountRequest(std::size_t slot, int status, int code, std::chrono::nanoseconds took);

// The budgets of outside input, each refusing past its cap.
enum class Budget { Body, Spool, Forms, Imports, OutsideCalls, Rows };
// Counts one request or call refused by the budget.
void CountRefusal(Budget budget);

// Whether a server of the process listens ("http", "https"): one that could
// not start while the others serve shows as 0.
void SetListening(std::string_view server, bool up);
// The servers that could not start ("https"), for the readiness probe.
std::vector<std::string> NotListening();

// Requests between their read and their answer.
extern std::atomic<long> InFlight;
// Callers that waited for a pooled database connection; failed statements
// and connections.
extern std::atomic<std::uint64_t> DbWaits;
extern std::atomic<std::uint64_t> DbErrors;
// Statements killed on the database past their time-out.
extern std::atomic<std::uint64_t> DbKilled;
// Lookups of a named statement that found no enabled one of the name (the
// reply is an empty success, so the reply codes do not show them).
extern std::atomic<std::uint64_t> UnknownStatements;
// The push schedule: the Unix time of its last run, the records sent and refused.
extern std::atomic<std::int64_t> PushLastRun;
extern std::atomic<std::uint64_t> PushSent;
extern std::atomic<std::uint64_t> PushFailed;

// A value read when the page is written (the pool's open and idle connections).
void AddGauge(std::string name, std::string help, std::function<double()> read);

// Build information shown on the page.
void SetBuild(std::string version);
const std::string& Version();

// The whole page, "text/plain; version=0.0.4".
std::string Exposition();

}  // namespace metrics
