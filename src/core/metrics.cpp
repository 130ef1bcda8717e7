/*
 * Keeps the process's counters and writes them out as one Prometheus text page. A route gets its
 * slot in a fixed table under the registry's lock; after that CountRequest adds to the slot's
 * atomics without the lock, and CountRefusal does the same in an array of its own. Gauges and
 * listening servers are plain data that the lock guards, and Exposition holds it while it writes
 * the whole page. The atomics are relaxed, so a page may catch a request half counted, in one
 * series and not yet in another.
 */
#include "core/metrics.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace metrics {

// These have constant initial values, so they are ready before any initializer that runs code at
// start-up could count into them.
std::atomic<long> InFlight{0};
std::atomic<std::uint64_t> DbWaits{0};
std::atomic<std::uint64_t> DbErrors{0};
std::atomic<std::uint64_t> DbKilled{0};
std::atomic<std::uint64_t> UnknownStatements{0};
std::atomic<std::int64_t> PushLastRun{0};
std::atomic<std::uint64_t> PushSent{0};
std::atomic<std::uint64_t> PushFailed{0};

namespace {

// A named reader, called each time the page is written.
struct Gauge {
    std::string name;
    std::string help;
    std::function<double()> read;
};

// Slots are made at start-up under the lock in a table that never moves;
// requests only touch the atomics of a slot they hold.
constexpr std::size_t kMaxRoutes = 1024;

// In the order of Budget, whose values index both this array and the refusals: OutsideCalls is 4
// and reads "outside_calls". A new budget needs its name at the same place here, or CountRefusal
// drops its counts.
constexpr std::array<const char*, 6> kBudgets{"body", "spool", "forms", "imports", "outside_calls", "rows"};
// A method's place here is also its place in the slots of UnmatchedSlot, which has one more at the
// end for other methods.
constexpr std::array<std::string_view, 9> kMethods{"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                   "PATCH",   "OPTIONS", "TRACE", "CONNECT"};

struct Registry {
    std::mutex lock;
    // Allocated whole at once: atomics can be neither copied nor moved, so a vector that grows
    // could not hold these.
    std::unique_ptr<RouteStats[]> routes = std::make_unique<RouteStats[]>(kMaxRoutes);
    std::size_t used = 0;
    std::vector<Gauge> gauges;
    std::array<std::atomic<std::uint64_t>, kBudgets.size()> refusals{};
    std::vector<std::pair<std::string, int>> listening;  // under the lock
    std::string version;
    // The steady clock gives an uptime that a change of the system time cannot bend; the wall
    // clock gives the start as Unix time. Both are read when State is first called.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::time_t startedAt = std::time(nullptr);
};

Registry& State() {
    static Registry* registry = new Registry;  // never destroyed: counted into until exit
    return *registry;
}

// Beyond the table's size, routes share its last slot.
std::size_t SlotLocked(Registry& r, std::string_view method, std::string_view pattern) {
    // Finding the pair again matters beyond saving slots: two entries with the same labels would
    // put the same series on the page twice.
    for (std::size_t i = 0; i < r.used; ++i) {
        if (r.routes[i].method == method && r.routes[i].pattern == pattern) return i;
    }
    if (r.used == kMaxRoutes) return kMaxRoutes - 1;
    RouteStats& s = r.routes[r.used];
    s.method = std::string(method);
    s.pattern = std::string(pattern);
    return r.used++;
}

// A label value: backslash, quote and line end escaped.
std::string Label(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The shortest text that reads back as the same double: 0.0025 gives "0.0025", 200 gives "200" and
// 100000 gives "1e+05". The locale plays no part, so the decimal mark is a point wherever the
// process runs.
std::string Number(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, end) : std::string("NaN");
}

// Belongs once before all samples of a name, so callers with several series write it outside their
// loop. The help text goes in as it is and must hold no line end.
void Head(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// The labels are the finished inside of the braces, escaped by the caller where a value needs it;
// without labels the braces are left out.
void Sample(std::string& out, std::string_view name, const std::string& labels, double value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    out += Number(value);
    out += '\n';
}

// The standard process series, from the kernel's own accounts.
void AppendProcess(std::string& out, std::time_t startedAt) {
    // Each source below that fails leaves its series out, so that a scraper sees a gap and not a
    // false 0.
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
        Head(out, "process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
        Sample(out, "process_cpu_seconds_total", "", seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    // statm: total and resident pages.
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long long size = 0, resident = 0;
        if (std::fscanf(f, "%llu %llu", &size, &resident) == 2) {
            // Pages become bytes here: 2560 pages of 4096 bytes show as 10485760.
            double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
            Head(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
            Sample(out, "process_virtual_memory_bytes", "", static_cast<double>(size) * page);
            Head(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
            Sample(out, "process_resident_memory_bytes", "", static_cast<double>(resident) * page);
        }
        std::fclose(f);
    }
    std::error_code ec;
    std::size_t fds = 0;
    // The error_code forms report a failure without throwing. A step that fails also sets ec, so a
    // count cut short is not shown.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++fds;
    }
    if (!ec) {
        Head(out, "process_open_fds", "gauge", "Number of open file descriptors.");
        Sample(out, "process_open_fds", "", static_cast<double>(fds > 0 ? fds - 1 : 0));  // less the listing's own
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        Head(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.");
        Sample(out, "process_max_fds", "", static_cast<double>(limit.rlim_cur));
    }
    Head(out, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
    Sample(out, "process_start_time_seconds", "", static_cast<double>(startedAt));
}

}  // namespace

// Takes the registry's lock, which is not recursive, so a caller must not hold it already; code
// that does uses SlotLocked.
std::size_t RouteSlot(std::string_view method, std::string_view pattern) {
    auto& r = State();
    std::lock_guard guard(r.lock);
    return SlotLocked(r, method, pattern);
}

std::size_t UnmatchedSlot(std::string_view method) {
    // Made once, so that no request takes the lock; a method of its own would
    // make a series per client's whim.
    static const std::array<std::size_t, kMethods.size() + 1> slots = [] {
        // The first call makes all ten slots, taking the lock for each; later calls only read the
        // array.
        std::array<std::size_t, kMethods.size() + 1> out{};
        for (std::size_t i = 0; i < kMethods.size(); ++i) out[i] = RouteSlot(kMethods[i], "unmatched");
        out[kMethods.size()] = RouteSlot("other", "unmatched");
        return out;
    }();
    // The match is exact, case included: "get" counts under "other".
    for (std::size_t i = 0; i < kMethods.size(); ++i) {
        if (kMethods[i] == method) return slots[i];
    }
    return slots[kMethods.size()];
}

// Walks from the left to the slot that holds v, or claims the first free one. A value of 0 marks a
// slot as free, so v must not be 0. With 200 and 404 already seen, a 500 passes both and claims
// the third slot. A claimed slot keeps its value for good, which is why its count can grow without
// a lock.
void Tally::Add(int v) {
    std::size_t i = 0;
    // Stops before the last slot: seven values are counted apart, and the eighth slot takes the
    // rest.
    for (; i + 1 < kStatusSlots; ++i) {
        int seen = value[i].load(std::memory_order_relaxed);
        if (seen == v) break;
        // Threads with different values may reach the same free slot together; one exchange wins,
        // and the others get the winner's value in seen.
        if (seen == 0 && value[i].compare_exchange_strong(seen, v, std::memory_order_relaxed)) break;
        // After a lost exchange: when the winner stored the same value, its slot serves this
        // thread too, otherwise the search goes on.
        if (seen == v) break;
    }
    // The mark -1 makes Exposition write "other"; storing it again changes nothing.
    if (i + 1 == kStatusSlots) value[i].store(-1, std::memory_order_relaxed);
    count[i].fetch_add(1, std::memory_order_relaxed);
}

void CountRequest(std::size_t slot, int status, int code, std::chrono::nanoseconds took) {
    auto& r = State();
    if (slot >= kMaxRoutes) return;
    RouteStats& s = r.routes[slot];
    s.byStatus.Add(status);
    // A 0 means no envelope, and Add could not tell it from a free slot.
    if (code != 0) s.byCode.Add(code);
    double seconds = std::chrono::duration<double>(took).count();
    // Finds the first bound that is not below the time, since a bucket includes its bound: 0.005 s
    // stops at index 2, 0.03 s at index 5 (bound 0.05), and 12 s passes all bounds to index 12,
    // the +Inf bucket. Only that one bucket is raised; Exposition does the adding up.
    std::size_t b = 0;
    while (b < kLatencyBounds.size() && seconds > kLatencyBounds[b]) ++b;
    s.buckets[b].fetch_add(1, std::memory_order_relaxed);
    s.count.fetch_add(1, std::memory_order_relaxed);
    // A negative time adds nothing, as the cast to unsigned would turn it into a huge sum.
    s.sumNanos.fetch_add(static_cast<std::uint64_t>(took.count() > 0 ? took.count() : 0), std::memory_order_relaxed);
}

void CountRefusal(Budget budget) {
    auto i = static_cast<std::size_t>(budget);
    if (i < kBudgets.size()) State().refusals[i].fetch_add(1, std::memory_order_relaxed);
}

void SetListening(std::string_view server, bool up) {
    auto& r = State();
    std::lock_guard guard(r.lock);
    // Updating in place keeps one series per server, showing its latest state.
    for (auto& [name, value] : r.listening) {
        if (name == server) {
            value = up ? 1 : 0;
            return;
        }
    }
    r.listening.emplace_back(std::string(server), up ? 1 : 0);
}

// Copies the names, so the result can be used after the lock is released. A server that
// SetListening never named is not listed.
std::vector<std::string> NotListening() {
    auto& r = State();
    std::lock_guard guard(r.lock);
    std::vector<std::string> down;
    for (const auto& [name, value] : r.listening) {
        if (value == 0) down.push_back(name);
    }
    return down;
}

void AddGauge(std::string name, std::string help, std::function<double()> read) {
    auto& r = State();
    std::lock_guard guard(r.lock);
    for (auto& g : r.gauges) {
        // A known name keeps its place on the page and its first help text.
        if (g.name == name) {
            g.read = std::move(read);  // a later engine replaces the reader
            return;
        }
    }
    r.gauges.push_back({std::move(name), std::move(help), std::move(read)});
}

void SetBuild(std::string version) {
    auto& r = State();
    std::lock_guard guard(r.lock);
    r.version = std::move(version);
}

const std::string& Version() { return State().version; }

std::string Exposition() {
    auto& r = State();
    std::lock_guard guard(r.lock);
    std::string out;
    out.reserve(4096 + r.used * 256);
    const RouteStats* begin = r.routes.get();
    const RouteStats* end = begin + r.used;

    // One series per value a tally saw; the slot of values beyond the table reads "other".
    auto tallies = [&](const char* name, const char* help, const char* label, Tally RouteStats::*tally) {
        // The member pointer picks byStatus or byCode, so both families share this loop.
        Head(out, name, "counter", help);
        for (const RouteStats* p = begin; p != end; ++p) {
            const RouteStats& s = *p;
            const Tally& t = s.*tally;
            std::string route = "method=\"" + Label(s.method) + "\",route=\"" + Label(s.pattern) + "\"";
            for (std::size_t i = 0; i < kStatusSlots; ++i) {
                std::uint64_t n = t.count[i].load(std::memory_order_relaxed);
                // Skips slots nothing was counted in, so an unused route adds no series.
                if (n == 0) continue;
                int v = t.value[i].load(std::memory_order_relaxed);
                std::string text = v < 0 ? std::string("other") : std::to_string(v);
                Sample(out, name, route + "," + label + "=\"" + text + "\"", static_cast<double>(n));
            }
        }
    };
    tallies("tmr_http_requests_total", "Requests answered, by route pattern and status.", "status",
            &RouteStats::byStatus);
    tallies("tmr_http_replies_total",
            "Replies with an envelope, by route pattern and reply code (200 success; others failures, often with HTTP 200).",
            "code", &RouteStats::byCode);
    Head(out, "tmr_http_request_duration_seconds", "histogram",
         "Time from a request's read to its answer, by route pattern.");
    for (const RouteStats* p = begin; p != end; ++p) {
        const RouteStats& s = *p;
        std::uint64_t count = s.count.load(std::memory_order_relaxed);
        if (count == 0) continue;
        std::string route = "method=\"" + Label(s.method) + "\",route=\"" + Label(s.pattern) + "\"";
        // The format wants each bucket to include all smaller ones, while CountRequest raises just
        // one: stored counts of 3, 2 and 0 are written as 3, 5 and 5.
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b <= kLatencyBounds.size(); ++b) {
            cumulative += s.buckets[b].load(std::memory_order_relaxed);
            std::string le = b < kLatencyBounds.size() ? Number(kLatencyBounds[b]) : std::string("+Inf");
            Sample(out, "tmr_http_request_duration_seconds_bucket", route + ",le=\"" + le + "\"",
                   static_cast<double>(cumulative));
        }
        Sample(out, "tmr_http_request_duration_seconds_sum", route,
               static_cast<double>(s.sumNanos.load(std::memory_order_relaxed)) / 1e9);
        // The buckets were read one by one: the count is their sum, so the page agrees with itself.
        Sample(out, "tmr_http_request_duration_seconds_count", route, static_cast<double>(cumulative));
    }
    Head(out, "tmr_http_requests_in_flight", "gauge", "Requests read and not yet answered.");
    Sample(out, "tmr_http_requests_in_flight", "", static_cast<double>(InFlight.load(std::memory_order_relaxed)));

    for (const auto& g : r.gauges) {
        Head(out, g.name, "gauge", g.help);
        // Runs with the registry's lock held, so a reader must not call AddGauge, RouteSlot or
        // anything else here that takes it. A slow reader also holds up the page.
        Sample(out, g.name, "", g.read ? g.read() : 0);
    }
    Head(out, "tmr_db_connection_waits_total", "counter", "Callers that waited for a pooled database connection.");
    Sample(out, "tmr_db_connection_waits_total", "", static_cast<double>(DbWaits.load(std::memory_order_relaxed)));
    Head(out, "tmr_db_errors_total", "counter", "Database statements and connections that failed.");
    Sample(out, "tmr_db_errors_total", "", static_cast<double>(DbErrors.load(std::memory_order_relaxed)));

    Head(out, "tmr_db_statements_killed_total", "counter", "Statements killed on the database past their time-out.");
    Sample(out, "tmr_db_statements_killed_total", "", static_cast<double>(DbKilled.load(std::memory_order_relaxed)));
    Head(out, "tmr_unknown_statements_total", "counter",
         "Named-statement lookups that found no enabled statement of the name.");
    Sample(out, "tmr_unknown_statements_total", "",
           static_cast<double>(UnknownStatements.load(std::memory_order_relaxed)));
    Head(out, "tmr_refusals_total", "counter", "Requests and calls refused by a budget of outside input.");
    for (std::size_t i = 0; i < kBudgets.size(); ++i) {
        Sample(out, "tmr_refusals_total", std::string("budget=\"") + kBudgets[i] + "\"",
               static_cast<double>(r.refusals[i].load(std::memory_order_relaxed)));
    }
    Head(out, "tmr_server_up", "gauge", "Whether a server of the process listens (1) or could not start (0).");
    for (const auto& [name, value] : r.listening) Sample(out, "tmr_server_up", "server=\"" + Label(name) + "\"", value);

    Head(out, "tmr_push_last_run_timestamp_seconds", "gauge", "Unix time of the push schedule's last run; 0: none yet.");
    Sample(out, "tmr_push_last_run_timestamp_seconds", "",
           static_cast<double>(PushLastRun.load(std::memory_order_relaxed)));
    Head(out, "tmr_push_records_sent_total", "counter", "Records the push schedule sent and the service took.");
    Sample(out, "tmr_push_records_sent_total", "", static_cast<double>(PushSent.load(std::memory_order_relaxed)));
    Head(out, "tmr_push_records_failed_total", "counter", "Records the push schedule could not hand over.");
    Sample(out, "tmr_push_records_failed_total", "", static_cast<double>(PushFailed.load(std::memory_order_relaxed)));

    Head(out, "tmr_build_info", "gauge", "The build that runs; always 1.");
    // A sample's value must be a number, so the version travels as a label on a constant 1.
    Sample(out, "tmr_build_info", "version=\"" + Label(r.version) + "\"", 1);
    Head(out, "tmr_start_time_seconds", "gauge", "Unix time of the process's start.");
    Sample(out, "tmr_start_time_seconds", "", static_cast<double>(r.startedAt));
    Head(out, "tmr_uptime_seconds", "gauge", "Seconds since the process started.");
    Sample(out, "tmr_uptime_seconds", "",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count());
    AppendProcess(out, r.startedAt);
    return out;
}

}  // namespace metrics
