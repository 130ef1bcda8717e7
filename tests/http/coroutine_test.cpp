// Where handlers run: a request coroutine on its connection's io thread
// yields that thread while it waits on the database, holds the deepest body
// a route accepts on its stack, and a route bound as blocking runs on the
// blocking pool, never on an io thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "core/waiter.hpp"
#include "core/yield_point.hpp"
#include "db/engine.hpp"
#include "http/request_fiber.hpp"
#include "http/router.hpp"
#include "support/http_client.hpp"
#include "support/inprocess_server.hpp"
#include "support/json_values.hpp"
#include "support/test_db.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpClient;

struct Where {
    std::mutex lock;
    std::thread::id io;       // the io thread's own route
    std::thread::id fiber;    // a default route
    std::thread::id blocking; // a blocking one
    bool fiberInFiber = false;
    bool blockingInFiber = true;
};

http::ServerOptions OneIoThread() {
    http::ServerOptions options;
    options.ioThreads = 1;
    return options;
}

TEST(Coroutines, RunOnTheIoThreadAndBlockingRoutesOnThePool) {
    Where where;
    auto router = std::make_unique<http::Router>();
    router->SetMode("release");
    router->Root().HandleOnIoThread("GET", "/io", [&](http::Context& c) {
        std::lock_guard g(where.lock);
        where.io = std::this_thread::get_id();
        c.String(200, "io");
    });
    router->GET("/fiber", [&](http::Context& c) {
        std::lock_guard g(where.lock);
        where.fiber = std::this_thread::get_id();
        where.fiberInFiber = http::InFiber();
        c.String(200, "fiber");
    });
    router->Root().HandleBlocking("GET", "/blocking", [&](http::Context& c) {
        std::lock_guard g(where.lock);
        where.blocking = std::this_thread::get_id();
        where.blockingInFiber = http::InFiber();
        c.String(200, "blocking");
    });
    testsupport::InProcessServer server(std::move(router), OneIoThread());
    HttpClient client(server.Port());
    for (const char* path : {"/io", "/fiber", "/blocking", "/fiber"}) {
        auto r = client.Request("GET", path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, std::string(path + 1)) << path;
    }
    std::lock_guard g(where.lock);
    EXPECT_EQ(where.fiber, where.io);
    EXPECT_TRUE(where.fiberInFiber);
    EXPECT_NE(where.blocking, where.io);
    EXPECT_NE(where.blocking, std::thread::id());
    EXPECT_FALSE(where.blockingInFiber);
}

TEST(Coroutines, ADatabaseWaitLeavesTheIoThreadToOthers) {
    testsupport::TestDatabase db("coro");
    db::Engine engine(db.Settings());
    auto router = std::make_unique<http::Router>();
    router->SetMode("release");
    router->GET("/sleep", [&](http::Context& c) {
        auto rows = engine.Query("SELECT SLEEP(1) AS s");
        c.String(200, "slept " + std::to_string(rows.size()));
    });
    router->GET("/quick", [](http::Context& c) { c.String(200, "quick"); });
    testsupport::InProcessServer server(std::move(router), OneIoThread());

    auto slow = std::async(std::launch::async, [&] {
        HttpClient client(server.Port());
        return client.Request("GET", "/sleep");
    });
    std::this_thread::sleep_for(200ms);  // the statement runs by now
    HttpClient client(server.Port());
    auto started = std::chrono::steady_clock::now();
    auto quick = client.Request("GET", "/quick");
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(quick.status, 200);
    EXPECT_EQ(quick.body, "quick");
    // Answered while the other request still waits on its statement.
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
    EXPECT_LT(took, 700ms);
    auto slept = slow.get();
    EXPECT_EQ(slept.status, 200);
    EXPECT_EQ(slept.body, "slept 1");
}

// Long work without a database wait, at its yield points, leaves the io
// thread to the other connections; outside a coroutine the points do nothing.
TEST(Coroutines, LongWorkYieldsAtItsYieldPoints) {
    std::atomic<bool> stop{false};
    std::atomic<long> points{0};
    auto router = std::make_unique<http::Router>();
    router->SetMode("release");
    router->GET("/spin", [&](http::Context& c) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!stop && std::chrono::steady_clock::now() < until) {
            core::YieldPoint();
            ++points;
        }
        c.String(200, stop ? "stopped" : "ran out");
    });
    router->GET("/quick", [](http::Context& c) { c.String(200, "quick"); });
    router->Root().HandleOnIoThread("GET", "/io", [](http::Context& c) {
        core::YieldPoint();  // no coroutine here: nothing to yield
        c.String(200, "io");
    });
    testsupport::InProcessServer server(std::move(router), OneIoThread());

    auto spin = std::async(std::launch::async, [&] {
        HttpClient client(server.Port());
        return client.Request("GET", "/spin");
    });
    while (points == 0) std::this_thread::sleep_for(1ms);
    HttpClient client(server.Port());
    for (const char* path : {"/quick", "/io", "/quick"}) {
        auto r = client.Request("GET", path);
        EXPECT_EQ(r.status, 200) << path;
        // Answered while the other request still spins on the same thread.
        EXPECT_EQ(spin.wait_for(0s), std::future_status::timeout) << path;
    }
    stop = true;
    EXPECT_EQ(spin.get().body, "stopped");
}

// The handlers' deepest work on a body of the deepest accepted nesting:
// parsed, walked recursively, copied and written out again.
std::size_t Depth(const nlohmann::json& j) {
    if (!j.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& item : j) deepest = std::max(deepest, Depth(item));
    return deepest + 1;
}

TEST(Coroutines, AStackHoldsTheDeepestAcceptedBody) {
    auto router = std::make_unique<http::Router>();
    router->SetMode("release");
    router->POST("/deep", [](http::Context& c) {
        std::string body = c.Body();
        if (core::NestsTooDeep(body)) return c.String(400, "too deep");
        nlohmann::ordered_json parsed = testsupport::ParseJson<nlohmann::ordered_json>(body);
        nlohmann::json copy = testsupport::ParseJson(parsed.dump());
        c.String(200, std::to_string(Depth(copy)) + " " + std::to_string(copy.dump().size()));
    });
    testsupport::InProcessServer server(std::move(router), OneIoThread());
    HttpClient client(server.Port());
    std::string deepest;
    for (std::size_t i = 0; i < core::kMaxJsonDepth; ++i) deepest += i % 2 ? "[" : "{\"k\":";
    deepest += "1";
    for (std::size_t i = core::kMaxJsonDepth; i-- > 0;) deepest += i % 2 ? "]" : "}";
    auto r = client.Request("POST", "/deep", {{"Content-Type", "application/json"}}, deepest);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::to_string(core::kMaxJsonDepth) + " " + std::to_string(deepest.size()));
}

}  // namespace

