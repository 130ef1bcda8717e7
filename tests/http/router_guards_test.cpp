// The router's guards, its body limits by route and type, its mode and its
// bindings, on routers of the test's own served in this process on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/setting.hpp"
#include "http/global_middlewares.hpp"
#include "http/open_sql.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "support/http_client.hpp"
#include "support/inprocess_server.hpp"

namespace {

using testsupport::HttpClient;

struct Seen {
    std::mutex lock;
    int guardRuns = 0;
    std::thread::id guard;
    std::thread::id chain;    // the global middleware
    std::thread::id handler;
};

std::unique_ptr<http::Router> GuardRouter(Seen& seen) {
    auto r = std::make_unique<http::Router>();
    http::UseGlobalMiddlewares(*r);
    r->SetMode("release");
    r->Use([&seen](http::Context& c) {
        {
            std::lock_guard g(seen.lock);
            seen.chain = std::this_thread::get_id();
        }
        c.Next();
    });
    auto g = r->Group("/g");
    g.UseGuard([&seen](http::Context& c) {
        {
            std::lock_guard lg(seen.lock);
            ++seen.guardRuns;
            seen.guard = std::this_thread::get_id();
        }
        if (c.Header("fault") == "yes") throw std::runtime_error("guard fault");
        if (c.Header("pass") != "yes") {
            c.String(401, "refused");
            c.Abort();
            return;
        }
        c.Set("claims", "verified");
        c.Next();
    });
    g.POST("/run", [&seen](http::Context& c) {
        {
            std::lock_guard lg(seen.lock);
            seen.handler = std::this_thread::get_id();
        }
        c.String(200, c.ValuesText());
    });
    return r;
}

// A guard decides on the io thread: a refusal is answered there with the
// whole chain around it, an accepted request reaches the worker pool with
// what the guard stored, and the guard runs once either way.
TEST(Guards, RefuseOnTheIoThreadAndHandOnWhatTheyVerified) {
    Seen seen;
    testsupport::InProcessServer server(GuardRouter(seen));
    HttpClient client(server.Port());

    auto refused = client.Request("POST", "/g/run", {{"Origin", "http://a"}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "refused");
    EXPECT_EQ(refused.Header("Access-Control-Allow-Origin"), "*");  // CORS ran, in its place before the guard
    {
        std::lock_guard g(seen.lock);
        EXPECT_EQ(seen.guardRuns, 1);
        EXPECT_EQ(seen.chain, seen.guard);
        EXPECT_EQ(seen.handler, std::thread::id());
    }

    auto accepted = client.Request("POST", "/g/run", {{"pass", "yes"}});
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.body, "map[claims:verified]");
    {
        std::lock_guard g(seen.lock);
        EXPECT_EQ(seen.guardRuns, 2);
        // The accepted request runs on a coroutine of the same io thread.
        EXPECT_EQ(seen.chain, seen.guard);
        EXPECT_EQ(seen.chain, seen.handler);
    }

    // A guard's fault is met by the fault recovery, as inside the chain.
    auto fault = client.Request("POST", "/g/run", {{"fault", "yes"}});
    EXPECT_EQ(fault.status, 500);
    EXPECT_EQ(fault.body, "");
    EXPECT_EQ(client.Request("POST", "/g/run", {{"pass", "yes"}}).status, 200);
}

struct LimitCase {
    std::string target;
    std::string contentType;
    std::uint64_t limit;
};

class BodyLimits : public ::testing::TestWithParam<LimitCase> {};

// The limit comes from the head: the route, whether a guard stands before
// it, and whether the body is a multipart form.
TEST_P(BodyLimits, ChosenByRouteAndType) {
    const auto& tc = GetParam();
    Seen seen;
    auto r = GuardRouter(seen);
    r->POST("/open", [](http::Context&) {});
    http::Request request;
    request.method = "POST";
    request.target = tc.target;
    if (!tc.contentType.empty()) request.headers.emplace_back("content-TYPE", tc.contentType);
    EXPECT_EQ(r->BodyLimit(request), tc.limit);
}

const LimitCase kBodyLimitsDecision16[] = {
    LimitCase{"/open", "application/json", http::kOpenBodyBytes},
    LimitCase{"/open", "multipart/form-data; boundary=x", http::kOpenBodyBytes},
    LimitCase{"/g/run", "", http::kGuardedBodyBytes},
    LimitCase{"/g/run?a=b", "application/json", http::kGuardedBodyBytes},
    LimitCase{"/g/run", "text/plain", http::kGuardedBodyBytes},
    LimitCase{"/g/run", "multipart/form-data; boundary=x", http::kFormBodyBytes},
    LimitCase{"/g/run", "Multipart/Form-Data; boundary=x", http::kFormBodyBytes},
    // No route, a redirect, a target that does not read: the small limit.
    LimitCase{"/nowhere", "multipart/form-data; boundary=x", http::kOpenBodyBytes},
    LimitCase{"/g/run/", "application/json", http::kOpenBodyBytes},
    LimitCase{"/g/%zz", "application/json", http::kOpenBodyBytes}};

INSTANTIATE_TEST_SUITE_P(
    Decision16, BodyLimits,
    ::testing::ValuesIn(kBodyLimitsDecision16));

TEST(RouterMode, UnknownModeIsRefusedWithTheAcceptedOnes) {
    http::Router r;
    for (const char* ok : {"", "debug", "release", "test"}) EXPECT_NO_THROW(r.SetMode(ok)) << ok;
    try {
        r.SetMode("production");
        FAIL() << "accepted an unknown mode";
    } catch (const std::exception& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("production"), std::string::npos) << text;
        EXPECT_NE(text.find("debug release test"), std::string::npos) << text;
    }
}

TEST(RouterBinding, ConflictingRoutesAreRefused) {
    http::Router r;
    r.SetMode("release");
    r.GET("/a/:id", [](http::Context&) {});
    EXPECT_THROW(r.GET("/a/:id", [](http::Context&) {}), std::exception);
    EXPECT_THROW(r.GET("/a/:other/x", [](http::Context&) {}), std::exception);
    EXPECT_THROW(r.GET("/b/*rest/more", [](http::Context&) {}), std::exception);
    EXPECT_NO_THROW(r.POST("/a/:id", [](http::Context&) {}));
}

}  // namespace
