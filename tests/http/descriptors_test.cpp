// The server's file descriptors: the soft limit raised at start-up, and the
// listener when none is left, on a router of the test's own served in this process.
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

// Start-up raises the soft limit of descriptors to the hard one.
TEST(Descriptors, SoftLimitRisesToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, saved.rlim_max - 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_TRUE(http::RaiseDescriptorLimit());
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
}

double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// With no descriptor left the listener waits between accepts instead of
// failing the same one again at once, and serves once descriptors are back.
TEST(Descriptors, AcceptWaitsWhileTheyRunOut) {
    auto r = std::make_unique<http::Router>();
    r->SetMode("release");
    r->GET("/ping", [](http::Context& c) { c.String(200, "pong"); });
    testsupport::InProcessServer server(std::move(r));
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> held;
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = ::dup(client)) >= 0;) held.push_back(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    double cpu = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu = CpuSeconds() - cpu;
    for (int fd : held) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(connected, 0);
    EXPECT_LT(cpu, 0.3) << "the accept loop spun";

    std::string request = "GET /ping HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    pollfd p{client, POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, 10000) > 0) {
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(client);
    EXPECT_NE(answer.find("\r\n\r\npong"), std::string::npos) << answer;
}

}  // namespace

