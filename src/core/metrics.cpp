#include "core/metrics.hpp"

#include <charconv>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace metrics {

std::atomic<long> InFlight{0};
std::atomic<std::uint64_t> DbWaits{0};
std::atomic<std::uint64_t> DbErrors{0};
std::atomic<std::int64_t> PushLastRun{0};
std::atomic<std::uint64_t> PushSent{0};
std::atomic<std::uint64_t> PushFailed{0};

namespace {

struct Gauge {
    std::string name;
    std::string help;
    std::function<double()> read;
};

// Slots are made at start-up under the lock in a table that never moves;
// requests only touch the atomics of a slot they hold.
constexpr std::size_t kMaxRoutes = 1024;

struct Registry {
    std::mutex lock;
    std::unique_ptr<RouteStats[]> routes = std::make_unique<RouteStats[]>(kMaxRoutes);
    std::size_t used = 0;
    std::vector<Gauge> gauges;
    std::string version;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::time_t startedAt = std::time(nullptr);
};

Registry& State() {
    static Registry* registry = new Registry;  // never destroyed: counted into until exit
    return *registry;
}

// Beyond the table's size, routes share its last slot.
std::size_t SlotLocked(Registry& r, std::string_view method, std::string_view pattern) {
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

std::string Number(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, end) : std::string("NaN");
}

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

}  // namespace

std::size_t RouteSlot(std::string_view method, std::string_view pattern) {
    auto& r = State();
    std::lock_guard guard(r.lock);
    return SlotLocked(r, method, pattern);
}

std::size_t UnmatchedSlot() {
    static const std::size_t slot = RouteSlot("", "");
    return slot;
}

void CountRequest(std::size_t slot, int status, std::chrono::nanoseconds took) {
    auto& r = State();
    if (slot >= kMaxRoutes) return;
    RouteStats& s = r.routes[slot];
    // The first free status slot takes the status; the last one takes any status beyond.
    std::size_t i = 0;
    for (; i + 1 < kStatusSlots; ++i) {
        int seen = s.status[i].load(std::memory_order_relaxed);
        if (seen == status) break;
        if (seen == 0 && s.status[i].compare_exchange_strong(seen, status, std::memory_order_relaxed)) break;
        if (seen == status) break;
    }
    if (i + 1 == kStatusSlots) s.status[i].store(-1, std::memory_order_relaxed);
    s.byStatus[i].fetch_add(1, std::memory_order_relaxed);
    double seconds = std::chrono::duration<double>(took).count();
    std::size_t b = 0;
    while (b < kLatencyBounds.size() && seconds > kLatencyBounds[b]) ++b;
    s.buckets[b].fetch_add(1, std::memory_order_relaxed);
    s.count.fetch_add(1, std::memory_order_relaxed);
    s.sumNanos.fetch_add(static_cast<std::uint64_t>(took.count() > 0 ? took.count() : 0), std::memory_order_relaxed);
}

void AddGauge(std::string name, std::string help, std::function<double()> read) {
    auto& r = State();
    std::lock_guard guard(r.lock);
    for (auto& g : r.gauges) {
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

    Head(out, "tmr_http_requests_total", "counter", "Requests answered, by route pattern and status.");
    for (const RouteStats* p = begin; p != end; ++p) {
        const RouteStats& s = *p;
        std::string route = "method=\"" + Label(s.method) + "\",route=\"" + Label(s.pattern) + "\"";
        for (std::size_t i = 0; i < kStatusSlots; ++i) {
            std::uint64_t n = s.byStatus[i].load(std::memory_order_relaxed);
            if (n == 0) continue;
            int status = s.status[i].load(std::memory_order_relaxed);
            std::string code = status < 0 ? std::string("other") : std::to_string(status);
            Sample(out, "tmr_http_requests_total", route + ",status=\"" + code + "\"", static_cast<double>(n));
        }
    }
    Head(out, "tmr_http_request_duration_seconds", "histogram",
         "Time from a request's read to its answer, by route pattern.");
    for (const RouteStats* p = begin; p != end; ++p) {
        const RouteStats& s = *p;
        std::uint64_t count = s.count.load(std::memory_order_relaxed);
        if (count == 0) continue;
        std::string route = "method=\"" + Label(s.method) + "\",route=\"" + Label(s.pattern) + "\"";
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
        Sample(out, g.name, "", g.read ? g.read() : 0);
    }
    Head(out, "tmr_db_connection_waits_total", "counter", "Callers that waited for a pooled database connection.");
    Sample(out, "tmr_db_connection_waits_total", "", static_cast<double>(DbWaits.load(std::memory_order_relaxed)));
    Head(out, "tmr_db_errors_total", "counter", "Database statements and connections that failed.");
    Sample(out, "tmr_db_errors_total", "", static_cast<double>(DbErrors.load(std::memory_order_relaxed)));

    Head(out, "tmr_push_last_run_timestamp_seconds", "gauge", "Unix time of the push schedule's last run; 0: none yet.");
    Sample(out, "tmr_push_last_run_timestamp_seconds", "",
           static_cast<double>(PushLastRun.load(std::memory_order_relaxed)));
    Head(out, "tmr_push_records_sent_total", "counter", "Records the push schedule sent and the service took.");
    Sample(out, "tmr_push_records_sent_total", "", static_cast<double>(PushSent.load(std::memory_order_relaxed)));
    Head(out, "tmr_push_records_failed_total", "counter", "Records the push schedule could not hand over.");
    Sample(out, "tmr_push_records_failed_total", "", static_cast<double>(PushFailed.load(std::memory_order_relaxed)));

    Head(out, "tmr_build_info", "gauge", "The build that runs; always 1.");
    Sample(out, "tmr_build_info", "version=\"" + Label(r.version) + "\"", 1);
    Head(out, "tmr_start_time_seconds", "gauge", "Unix time of the process's start.");
    Sample(out, "tmr_start_time_seconds", "", static_cast<double>(r.startedAt));
    Head(out, "tmr_uptime_seconds", "gauge", "Seconds since the process started.");
    Sample(out, "tmr_uptime_seconds", "",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count());
    return out;
}

}  // namespace metrics
