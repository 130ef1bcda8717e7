// New connections on a busy io thread: many request coroutines that use up
// their slices do not hold up a burst of new connections.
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

http::ServerOptions OneIoThread() {
    http::ServerOptions options;
    options.ioThreads = 1;
    return options;
}

// How a busy request gives its io thread back: by yielding once its slice
// is used up, or by a wait that ends at once after a millisecond of work (its
// completion resumes it straight away while the thread's turns are short).
enum class GivesBack { kYield, kWait };

class NewConnections : public ::testing::TestWithParam<GivesBack> {};

// Many requests that each use up their slice before giving the thread back
// do not hold up new connections: a burst of them is accepted, read and
// answered after a turn or two of the busy requests, not after a round of all
// of them per step (accept, read). Counted in turns, not in time, so that a
// loaded machine changes nothing.
TEST_P(NewConnections, GoBeforeARoundOfBusyRequests) {
    constexpr int kBusy = 16;
    constexpr int kNew = 12;
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::atomic<long> turns{0};  // changes of the spinning request that holds the thread
    int holder = -1;             // on the io thread only
    std::atomic<long> lastAnswer{-1};
    auto router = std::make_unique<http::Router>();
    router->SetMode("release");
    router->GET("/spin/:n", [&](http::Context& c) {
        const int me = std::stoi(c.Param("n"));
        ++running;
        const auto until = std::chrono::steady_clock::now() + 20s;
        auto work = std::chrono::steady_clock::now() + 1ms;
        while (!stop && std::chrono::steady_clock::now() < until) {
            if (holder != me) {
                holder = me;
                ++turns;
            }
            if (GetParam() == GivesBack::kYield) {
                core::YieldPoint();
            } else if (std::chrono::steady_clock::now() >= work) {
                core::Bell never;
                core::CurrentWaiter().Park(never, core::WaitClock::now());
                work = std::chrono::steady_clock::now() + 1ms;
            }
        }
        c.String(200, "stopped");
    });
    router->Root().HandleOnIoThread("GET", "/io", [&](http::Context& c) {
        lastAnswer = turns.load();
        c.String(200, "io");
    });
    testsupport::InProcessServer server(std::move(router), OneIoThread());

    std::vector<std::future<testsupport::HttpResponse>> busy;
    for (int i = 0; i < kBusy; ++i) {
        busy.push_back(std::async(std::launch::async, [&, i] {
            HttpClient client(server.Port());
            return client.Request("GET", "/spin/" + std::to_string(i));
        }));
    }
    while (running < kBusy) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // every one of them has yielded by now

    const long before = turns.load();
    std::vector<int> sockets;
    for (int i = 0; i < kNew; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        sockets.push_back(fd);
    }
    const std::string request = "GET /io HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (int fd : sockets) ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    for (int fd : sockets) {
        std::string answer;
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
        ::close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    }
    const long waited = lastAnswer - before;
    stop = true;
    for (auto& b : busy) EXPECT_EQ(b.get().body, "stopped");
    EXPECT_LT(waited, kBusy / 2) << "turns of the busy requests before the last new connection was answered";
}

INSTANTIATE_TEST_SUITE_P(Coroutines, NewConnections, ::testing::Values(GivesBack::kYield, GivesBack::kWait),
                         [](const auto& info) { return info.param == GivesBack::kYield ? "Yielding" : "Waiting"; });

}  // namespace
