// The reads and watches that skip the kernel when the reactor knows a
// descriptor is empty: none of them may miss bytes that came while nobody
// waited (the edge then came with no operation to take it), and none may
// report bytes that are not there.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "http/client_stream.hpp"
#include "http/edge_watch.hpp"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Runs `io` until `done` or `within` passed.
template <class Done>
void RunUntil(net::io_context& io, Done done, std::chrono::milliseconds within = 300ms) {
    io.restart();
    const auto end = std::chrono::steady_clock::now() + within;
    while (!done() && std::chrono::steady_clock::now() < end) io.run_for(10ms);
}

// A client's connection on loopback: the server's end in a ClientStream, the client's a plain socket.
struct Connection {
    net::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(net::ip::address_v4::loopback(), 0)};
    tcp::socket client{io};
    http::ClientStream server{Accept()};

    http::IoSocket Accept() {
        client.connect(acceptor.local_endpoint());
        http::IoSocket accepted(io.get_executor());
        acceptor.accept(accepted);
        return accepted;
    }

    void Send(const std::string& bytes) { net::write(client, net::buffer(bytes)); }

    struct Read {
        boost::system::error_code ec;
        std::string bytes;
    };
    // One read of at most `room` bytes; nothing when it is still waiting after `within`.
    std::optional<Read> ReadSome(std::size_t room, std::chrono::milliseconds within = 300ms) {
        auto into = std::make_shared<std::vector<char>>(room);
        auto got = std::make_shared<std::optional<Read>>();
        server.async_read_some(net::buffer(*into), [into, got](boost::system::error_code ec, std::size_t n) {
            *got = Read{ec, std::string(into->data(), n)};
        });
        RunUntil(
            io, [&] { return got->has_value(); }, within);
        if (!got->has_value()) server.socket().cancel();
        RunUntil(
            io, [&] { return got->has_value(); }, 50ms);
        const std::optional<Read>& read = *got;
        if (!read || read->ec == net::error::operation_aborted) return std::nullopt;
        return read;
    }
    // Lets the reactor take what is pending (edges included) with no read waiting.
    void Settle() {
        RunUntil(
            io, [] { return false; }, 30ms);
    }
};

TEST(ClientStream, ReadsEveryByteWhateverCameBetweenReads) {
    struct Case {
        const char* name;
        std::size_t room;
        bool settleFirst;  // the bytes' edge reaches the reactor before the read starts
    };
    const Case cases[] = {
        {"short read, then bytes the reactor saw with no read waiting", 64, true},
        {"short read, then bytes sent while the read waits", 64, false},
        {"full read leaves bytes, read again at once", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn;
        conn.Send("first");
        std::string got;
        while (got.size() < 5) {
            auto r = conn.ReadSome(c.room);
            ASSERT_TRUE(r);
            ASSERT_FALSE(r->ec);
            got += r->bytes;
        }
        EXPECT_EQ(got, "first");
        // Nothing there: the read waits and reports nothing.
        EXPECT_FALSE(conn.ReadSome(c.room, 50ms));
        conn.Send("second");
        if (c.settleFirst) conn.Settle();
        got.clear();
        while (got.size() < 6) {
            auto r = conn.ReadSome(c.room);
            ASSERT_TRUE(r) << "bytes that came were never read";
            ASSERT_FALSE(r->ec);
            got += r->bytes;
        }
        EXPECT_EQ(got, "second");
    }
}

TEST(ClientStream, ReportsTheClientsEndAfterItsLastBytes) {
    for (bool settleFirst : {false, true}) {
        SCOPED_TRACE(settleFirst ? "end seen by the reactor first" : "end while the read waits");
        Connection conn;
        conn.Send("x");
        auto r = conn.ReadSome(64);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->bytes, "x");
        conn.client.shutdown(tcp::socket::shutdown_send);
        if (settleFirst) conn.Settle();
        r = conn.ReadSome(64);
        ASSERT_TRUE(r) << "the end was never reported";
        EXPECT_EQ(r->ec, net::error::eof);
        EXPECT_TRUE(r->bytes.empty());
    }
}

// An answer goes out at once as far as the socket takes it: a full socket
// takes nothing and is no failure, and what was taken is what the client gets.
TEST(ClientStream, SendsNowWhatTheSocketTakes) {
    Connection conn;
    const std::string head = "HEAD|";
    const std::string body(256 * 1024, 'b');
    std::string expected;
    std::size_t rounds = 0;
    for (;; ++rounds) {
        ASSERT_LT(rounds, 1000u) << "the socket never filled";
        std::array<net::const_buffer, 2> bytes{net::buffer(head), net::buffer(body)};
        boost::system::error_code ec;
        const std::size_t sent = conn.server.SendNow(bytes, ec);
        ASSERT_FALSE(ec);
        expected += (head + body).substr(0, sent);
        if (sent < head.size() + body.size()) break;
    }
    boost::system::error_code ec;
    EXPECT_EQ(conn.server.SendNow(std::array<net::const_buffer, 1>{net::buffer(body)}, ec), 0u);
    EXPECT_FALSE(ec) << "a full socket is not a failure";
    conn.server.socket().shutdown(tcp::socket::shutdown_send);
    std::string got;
    std::array<char, 65536> piece;
    for (;;) {
        const std::size_t n = conn.client.read_some(net::buffer(piece), ec);
        if (ec) break;
        got.append(piece.data(), n);
    }
    EXPECT_EQ(ec, net::error::eof);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// An eventfd stands in for the io thread's set of database sockets.
struct Watched {
    net::io_context io;
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    http::EdgeWatch watch{io, fd};
    std::shared_ptr<std::optional<bool>> got;

    ~Watched() {
        watch.Close();
        ::close(fd);
    }
    void Ring() const {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    void Drain() const {
        std::uint64_t n;
        while (::read(fd, &n, sizeof n) > 0) {
        }
    }
    void Start() {
        got = std::make_shared<std::optional<bool>>();
        watch.Watch([got = got](bool ok) { *got = ok; });
    }
    // The watch's outcome once it came, or nothing while it still waits after `within`.
    std::optional<bool> Outcome(std::chrono::milliseconds within = 300ms) {
        RunUntil(
            io, [&] { return got->has_value(); }, within);
        return *got;
    }
};

TEST(EdgeWatch, CompletesForEveryEdgeAndOnlyThen) {
    Watched w;
    ASSERT_TRUE(w.watch.Registered());
    // A new registration may report once at once; after a drain, only real edges.
    w.Start();
    if (w.Outcome(50ms)) {
        w.Drain();
        w.Start();
    }
    EXPECT_FALSE(w.Outcome(50ms)) << "a quiet descriptor's watch completed";
    w.Ring();
    ASSERT_EQ(w.Outcome(), std::optional<bool>(true)) << "an edge while the watch waited was missed";
    w.Drain();

    // An edge that the reactor took while nobody watched is kept for the next watch.
    w.Ring();
    RunUntil(
        w.io, [] { return false; }, 30ms);
    w.Start();
    ASSERT_EQ(w.Outcome(), std::optional<bool>(true)) << "an edge with no watch waiting was lost";
    w.Drain();

    // Taken once: the next watch waits again, and ends with the registration.
    w.Start();
    EXPECT_FALSE(w.Outcome(50ms));
    w.watch.Close();
    EXPECT_EQ(w.Outcome(), std::optional<bool>(false));
}

}  // namespace
