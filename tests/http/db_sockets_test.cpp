// The io thread's set of database sockets, with socket pairs standing in for
// database connections: a held socket stays registered between waits, keeps
// what came while nobody waited, goes with its holder to another io thread,
// and a descriptor that a new holder took after a close is never taken for
// the old one.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include <boost/asio/io_context.hpp>

#include "http/db_sockets.hpp"

namespace {

namespace net = boost::asio;

struct Pair {
    int mine = -1, peer = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        mine = fds[0];
        peer = fds[1];
    }
    ~Pair() { Close(); }
    void Close() {
        if (mine >= 0) ::close(mine);
        if (peer >= 0) ::close(peer);
        mine = peer = -1;
    }
    void Send() const { ASSERT_EQ(::write(peer, "x", 1), 1); }
    void Drain() const {
        char buf[64];
        while (::read(mine, buf, sizeof buf) > 0) {
        }
    }
};

// One io thread's context and its set; Wait runs it until the wait is over
// or `within` passed: the events that came, or nothing.
struct IoThread {
    net::io_context io;
    http::DbSockets& sockets = net::use_service<http::DbSockets>(io);

    std::optional<short> Wait(int fd, std::uint64_t holder, short events,
                              std::chrono::milliseconds within = std::chrono::milliseconds(300)) {
        std::optional<short> came;
        EXPECT_TRUE(sockets.Arm(fd, holder, events, [&](short r) { came = r; }));
        io.restart();
        const auto end = std::chrono::steady_clock::now() + within;
        while (!came && std::chrono::steady_clock::now() < end) io.run_for(std::chrono::milliseconds(10));
        if (!came) sockets.Disarm(fd);
        return came;
    }
};

TEST(DbSockets, HeldSocketWaitsAcrossReadiness) {
    IoThread t;
    Pair p;
    constexpr std::uint64_t kHolder = 101;
    // Nothing there: the wait times out, and a later wait still sees what comes.
    EXPECT_FALSE(t.Wait(p.mine, kHolder, POLLIN));
    p.Send();
    auto came = t.Wait(p.mine, kHolder, POLLIN);
    ASSERT_TRUE(came);
    EXPECT_TRUE(*came & POLLIN);
    p.Drain();
    // Read to the end: the next wait is a real one.
    EXPECT_FALSE(t.Wait(p.mine, kHolder, POLLIN));
    // What comes while nobody waits is kept for the next wait.
    p.Send();
    t.io.restart();
    t.io.run_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(t.Wait(p.mine, kHolder, POLLIN, std::chrono::milliseconds(50)));
    p.Drain();
    // The peer gone: the wait ends with it.
    ::close(p.peer);
    p.peer = -1;
    EXPECT_TRUE(t.Wait(p.mine, kHolder, POLLIN));
}

TEST(DbSockets, HeldSocketGoesWithItsHolderToAnotherThread) {
    IoThread a, b;
    Pair p;
    constexpr std::uint64_t kHolder = 202;
    p.Send();
    ASSERT_TRUE(a.Wait(p.mine, kHolder, POLLIN));
    p.Drain();
    // Waited for on b: b is woken for what comes, and a, which still watches
    // its set, is not woken at all.
    EXPECT_FALSE(b.Wait(p.mine, kHolder, POLLIN, std::chrono::milliseconds(50)));
    p.Send();
    auto came = b.Wait(p.mine, kHolder, POLLIN);
    ASSERT_TRUE(came);
    EXPECT_TRUE(*came & POLLIN);
    a.io.restart();
    EXPECT_EQ(a.io.run_for(std::chrono::milliseconds(50)), 0u);
    // And back again.
    p.Drain();
    p.Send();
    EXPECT_TRUE(a.Wait(p.mine, kHolder, POLLIN));
}

TEST(DbSockets, ReusedDescriptorOfANewHolderIsRegisteredAnew) {
    IoThread t;
    int number = -1;
    {
        Pair old;
        number = old.mine;
        old.Send();
        ASSERT_TRUE(t.Wait(old.mine, 303, POLLIN));
    }
    // The lowest free descriptor: most likely the old one's number.
    Pair fresh;
    if (fresh.mine != number) GTEST_SKIP() << "the descriptor was not reused";
    // Held by a new holder at once: registered anew, though the number is
    // the old one's, so the data there already wakes it.
    fresh.Send();
    ASSERT_TRUE(t.Wait(fresh.mine, 304, POLLIN));
    fresh.Drain();
    EXPECT_FALSE(t.Wait(fresh.mine, 304, POLLIN, std::chrono::milliseconds(50)));
    // Closed and taken again by a connect (no holder): armed once, and woken.
    fresh.Close();
    Pair third;
    third.Send();
    EXPECT_TRUE(t.Wait(third.mine, 0, POLLIN));
}

}  // namespace
