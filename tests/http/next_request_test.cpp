// The requests that follow an answer on a kept connection, which the worker
// that answered may wait for and take itself: pipelined, split across writes,
// with Expect: 100-continue, refused on the io thread, larger than one
// receive, a client that goes away, and a server that stops meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/router.hpp"
#include "support/inprocess_server.hpp"

namespace {

using namespace std::chrono_literals;

std::unique_ptr<http::Router> EchoRouter() {
    auto r = std::make_unique<http::Router>();
    r->SetMode("release");
    r->POST("/echo", [](http::Context& c) { c.String(200, "echo " + c.Body()); });
    auto guarded = r->Group("/g");
    guarded.UseGuard([](http::Context& c) {
        if (c.Header("pass") != "yes") {
            c.String(401, "refused");
            c.Abort();
            return;
        }
        c.Next();
    });
    guarded.POST("/echo", [](http::Context& c) { c.String(200, "guarded " + c.Body()); });
    return r;
}

std::string Post(const std::string& path, const std::string& body, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: a\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct Answer {
    int status = 0;
    std::string body;
};

// One client connection, written and read byte for byte.
class Wire {
public:
    explicit Wire(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Wire() { Close(); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    bool Connected() const { return connected_; }

    bool Send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // The next answer; nothing when the connection ends or stays silent first.
    std::optional<Answer> Read(int timeoutMs = 10000) {
        for (;;) {
            if (auto a = TakeAnswer()) return a;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
            char buf[65536];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return std::nullopt;
            in_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // True when the server closed the connection (and sent nothing more).
    bool Ended() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        char c;
        return ::recv(fd_, &c, 1, 0) == 0 && in_.empty();
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::optional<Answer> TakeAnswer() {
        auto end = in_.find("\r\n\r\n");
        if (end == std::string::npos) return std::nullopt;
        Answer a;
        a.status = std::stoi(in_.substr(9, 3));
        std::size_t length = 0;
        auto at = in_.find("\r\nContent-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(in_.substr(at + 18));
        if (in_.size() < end + 4 + length) return std::nullopt;
        a.body = in_.substr(end + 4, length);
        in_.erase(0, end + 4 + length);
        return a;
    }

    int fd_;
    bool connected_ = false;
    std::string in_;
};

void ExpectAnswer(Wire& wire, int status, const std::string& body, const std::string& what) {
    auto a = wire.Read();
    ASSERT_TRUE(a) << what << ": no answer";
    EXPECT_EQ(a->status, status) << what;
    EXPECT_EQ(a->body, body) << what;
}

class NextRequest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new testsupport::InProcessServer(EchoRouter()); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static unsigned short Port() { return server_->Port(); }
    static testsupport::InProcessServer* server_;
};

testsupport::InProcessServer* NextRequest::server_ = nullptr;

// Requests written at once, after one answer or as the first bytes, are
// answered in their order, whichever thread answers each.
TEST_F(NextRequest, PipelinedRequestsAreAnsweredInOrder) {
    const std::string burst = Post("/echo", "one") + Post("/g/echo", "no pass") + Post("/g/echo", "two", "pass: yes\r\n") +
                              Post("/nowhere", "x") + Post("/echo", "three");
    for (bool afterAnAnswer : {false, true}) {
        SCOPED_TRACE(afterAnAnswer ? "after an answer" : "as the first bytes");
        Wire wire(Port());
        ASSERT_TRUE(wire.Connected());
        if (afterAnAnswer) {
            ASSERT_TRUE(wire.Send(Post("/echo", "first")));
            ExpectAnswer(wire, 200, "echo first", "first");
        }
        ASSERT_TRUE(wire.Send(burst + Post("/echo", "last", "Connection: close\r\n")));
        ExpectAnswer(wire, 200, "echo one", "one");
        ExpectAnswer(wire, 401, "refused", "refused");
        ExpectAnswer(wire, 200, "guarded two", "two");
        auto missing = wire.Read();
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
        ExpectAnswer(wire, 200, "echo three", "three");
        ExpectAnswer(wire, 200, "echo last", "last");
        EXPECT_TRUE(wire.Ended());
    }
}

// A refusal from the head (no pass) whose body has not wholly arrived: the
// body is read past and the requests after it are answered on the same
// connection; one too large to read past ends the connection after its answer.
struct SkipCase {
    const char* name;
    std::size_t bodyBytes;
    std::size_t firstPart;  // of the body, sent with the head
    bool goesOn;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }
class RefusedBody : public NextRequest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(RefusedBody, IsReadPastWithinItsLimit) {
    const auto& c = GetParam();
    const std::string body(c.bodyBytes, 'b');
    const std::string refused = Post("/g/echo", body);
    const std::size_t cut = refused.size() - body.size() + c.firstPart;
    Wire wire(Port());
    ASSERT_TRUE(wire.Send(refused.substr(0, cut)));
    ExpectAnswer(wire, 401, "refused", "refused");
    if (!c.goesOn) {
        EXPECT_TRUE(wire.Ended());
        return;
    }
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(wire.Send(refused.substr(cut) + Post("/echo", "next")));
    ExpectAnswer(wire, 200, "echo next", "next");
    ASSERT_TRUE(wire.Send(Post("/g/echo", "again") + Post("/echo", "last")));
    ExpectAnswer(wire, 401, "refused", "refused again");
    ExpectAnswer(wire, 200, "echo last", "last");
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedBody,
                         ::testing::Values(SkipCase{"headAlone", 10, 0, true}, SkipCase{"partOfTheBody", 300000, 1000, true},
                                           SkipCase{"atTheLimit", 1u << 20, 0, true},
                                           SkipCase{"pastTheLimit", (1u << 20) + 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The next request in pieces, with pauses shorter and longer than a worker
// waits for it, cut in the head, between head and body, and in the body.
TEST_F(NextRequest, ARequestSplitAcrossWritesIsAnswered) {
    const std::string request = Post("/echo", "split body");
    const std::size_t headEnd = request.find("\r\n\r\n") + 4;
    for (std::size_t cut : {std::size_t{6}, headEnd - 2, headEnd, headEnd + 3}) {
        for (auto pause : {0ms, 1ms, 30ms}) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + ", pause " + std::to_string(pause.count()) + " ms");
            Wire wire(Port());
            ASSERT_TRUE(wire.Send(Post("/echo", "before")));
            ExpectAnswer(wire, 200, "echo before", "before");
            ASSERT_TRUE(wire.Send(request.substr(0, cut)));
            std::this_thread::sleep_for(pause);
            ASSERT_TRUE(wire.Send(request.substr(cut)));
            ExpectAnswer(wire, 200, "echo split body", "split");
            // And the connection goes on.
            ASSERT_TRUE(wire.Send(Post("/echo", "after")));
            ExpectAnswer(wire, 200, "echo after", "after");
        }
    }
}

TEST_F(NextRequest, ExpectContinueAfterAnAnswerGetsItsInterimAnswer) {
    Wire wire(Port());
    ASSERT_TRUE(wire.Send(Post("/echo", "first")));
    ExpectAnswer(wire, 200, "echo first", "first");
    ASSERT_TRUE(wire.Send("POST /echo HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    ExpectAnswer(wire, 100, "", "interim");
    ASSERT_TRUE(wire.Send("later"));
    ExpectAnswer(wire, 200, "echo later", "after the interim answer");
}

// An HTTP/1.0 client knows no interim answers: its expectation is ignored,
// and the first answer it reads is the reply, whether the body came with the
// head or after it.
TEST_F(NextRequest, ExpectContinueOfHttp10GetsNoInterimAnswer) {
    const std::string head = "POST /echo HTTP/1.0\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
    for (bool bodyLater : {false, true}) {
        SCOPED_TRACE(bodyLater ? "body after the head" : "body with the head");
        Wire wire(Port());
        if (bodyLater) {
            ASSERT_TRUE(wire.Send(head));
            std::this_thread::sleep_for(50ms);
            ASSERT_TRUE(wire.Send("later"));
        } else {
            ASSERT_TRUE(wire.Send(head + "later"));
        }
        ExpectAnswer(wire, 200, "echo later", "the reply");
        EXPECT_TRUE(wire.Ended());
    }
}

// More than one receive of a worker takes: read on by the io thread from the
// bytes already taken.
TEST_F(NextRequest, ABodyLargerThanOneReceiveArrivesWhole) {
    const std::string large(200 * 1024, 'b');
    Wire wire(Port());
    ASSERT_TRUE(wire.Send(Post("/echo", "first")));
    ExpectAnswer(wire, 200, "echo first", "first");
    ASSERT_TRUE(wire.Send(Post("/echo", large) + Post("/echo", "small")));
    ExpectAnswer(wire, 200, "echo " + large, "large");
    ExpectAnswer(wire, 200, "echo small", "small");
}

// Clients that go right after an answer, or in the middle of the next
// request, leave the server serving.
TEST_F(NextRequest, ClientsThatGoAfterAnAnswerLeaveTheServerServing) {
    for (int i = 0; i < 50; ++i) {
        Wire wire(Port());
        ASSERT_TRUE(wire.Send(Post("/echo", "bye")));
        ExpectAnswer(wire, 200, "echo bye", "bye");
        if (i % 2) wire.Send(Post("/echo", "never finished").substr(0, 30));
    }
    Wire wire(Port());
    ASSERT_TRUE(wire.Send(Post("/echo", "still")));
    ExpectAnswer(wire, 200, "echo still", "still");
}

// A server that stops while clients keep asking on their connections ends
// (its workers let go of them), and the clients see their connections end.
TEST(NextRequestStop, AServerStopsWhileClientsKeepAsking) {
    auto server = std::make_unique<testsupport::InProcessServer>(EchoRouter());
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([port = server->Port(), &answered] {
            Wire wire(port);
            while (wire.Send(Post("/echo", "again"))) {
                auto a = wire.Read();
                if (!a) return;
                ++answered;
            }
        });
    }
    while (answered.load() < 200) std::this_thread::sleep_for(1ms);
    server.reset();
    for (auto& t : clients) t.join();
    EXPECT_GE(answered.load(), 200);
}

}  // namespace
