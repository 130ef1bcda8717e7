#pragma once

// The connection's template, shared by the plain and the TLS session: what
// a request and its answer go through, whichever the stream. Its reads are
// in session_read.hpp and its writes in session_write.hpp, so that the TLS
// session may compile them apart. Included by the sessions' files alone.

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "http/client_stream.hpp"
#include "http/expiry_sweep.hpp"
#include "http/request_parser.hpp"
#include "http/response_head.hpp"
#include "http/session.hpp"

namespace http {
class DbSockets;
}

namespace http::session {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

using Clock = std::chrono::steady_clock;

// The TLS handshake's time-out; the read time-out when that is shorter.
inline constexpr std::chrono::seconds kHandshakeTimeout{10};
// How long a refused client may go on sending before the connection closes,
// and how long a TLS close may take.
inline constexpr std::chrono::seconds kLingerTimeout{1};
inline constexpr std::chrono::seconds kTlsCloseTimeout{5};
// A large file goes out in pieces of this size.
inline constexpr std::size_t kFilePieceBytes = 64 * 1024;
// The most of a refused request's body that is read past, so that the
// requests pipelined after it are still answered; a larger one closes the
// connection after the refusal.
inline constexpr std::uint64_t kSkippedBodyBytes = kOpenBodyBytes;
// A body read past, or a lingering client's bytes, are read in pieces of this size.
inline constexpr std::size_t kDrainPieceBytes = 64 * 1024;

std::string PeerAddress(const IoSocket& socket);

// What every connection of one server answers with.
struct Site {
    const Router& router;
    const ServerOptions& options;
    WorkInFlight& inFlight;
};

// One connection for its whole life: it reads a request, hands it to the
// router, writes the answer and reads again, until the peer or a time-out
// ends it. Every step runs on the connection's io thread, from the first
// (Run dispatches there); the handlers run as a coroutine there, or on the
// blocking pool, and the answer comes back to the io thread. The session
// keeps itself alive through its pending step.
//
// `Derived` (the plain or the TLS session) owns the stream and says how the
// connection begins, lingers and closes: stream(), Begin(), Linger(),
// Close(), kTls, and shared_from_this().
template <class Derived>
class Session : public Drainable, public Expiring {
public:
    ~Session() override {
        if (site_) site_->inFlight.Ended(this);
    }

    // The server stops: an idle connection ends now, a busy one after its
    // answer. Any thread; only a weak hold here, so the session never ends on
    // the caller's thread, which holds the registry's lock that the end takes.
    void Drain() override {
        net::post(derived().stream().get_executor(), [weak = derived().weak_from_this()] {
            if (auto self = weak.lock()) self->OnDrain();
        });
    }

    void Run(const Site& site) {
        net::dispatch(derived().stream().get_executor(),
                      [self = derived().shared_from_this(), site] { self->Start(site); });
    }

protected:
    Session() = default;

    Derived& derived() { return static_cast<Derived&>(*this); }
    auto& Lowest() { return beast::get_lowest_layer(derived().stream()); }

    // The waits on the stream from now on end after `timeout` (0: never),
    // through the io thread's sweep; the stream's own timer is never set.
    void Expire(std::chrono::seconds timeout) {
        if (timeout.count() <= 0) {
            expiresAt = Clock::time_point::max();
            return;
        }
        expiresAt = Clock::now() + timeout;
        if (!sweep_) {
            sweep_ = &net::use_service<ExpirySweep>(derived().stream().get_executor().context());
            sweep_->Add(derived().weak_from_this());
        }
        sweep_->Due(expiresAt);
    }
    // A handler runs: nothing waits on the stream until the answer's write.
    void NoExpiry() { expiresAt = Clock::time_point::max(); }
    // As the stream's own time-out would: the socket closes, so that the wait
    // under way ends with an error and the connection with it.
    void Expired() override { CloseSocket(); }
    const ServerOptions& Options() const { return site_->options; }

    // session_read.hpp
    void ReadHeader();
    void SkipBody();
    // session_write.hpp
    void Write();

    // A read that failed: the refusal its cause calls for, else the end.
    void Fail(beast::error_code ec, std::string_view step);
    void CloseSocket() {
        beast::error_code ec;
        Lowest().socket().close(ec);
    }

    beast::flat_buffer buffer_;
    std::vector<char> drain_;

private:
    // A request and what its answer needs, from its read to its answer.
    struct Job {
        std::shared_ptr<Context> context;
        unsigned version = 11;
        bool keepAlive = true;
        bool head = false;
        Placement place = Placement::kIoThread;
        std::uint64_t bodyBytes = 0;
        Clock::time_point started{};  // counted when the options say so
    };

    // On the io thread, the first touch of the connection.
    void Start(const Site& site);

    // session_read.hpp
    void OnHeader();
    void ReadBody();
    void ReadSome();
    void OnSome(beast::error_code ec, std::size_t);
    // session_write.hpp
    void WriteContinue();
    void WriteOut();
    void OnWrite(beast::error_code ec, std::size_t);

    // A guarded route's refusal from the head alone (a missing or bad token):
    // answered before the body is read, or a "100 Continue" sent, so that no
    // unchecked client fills memory or disk. A body of a known length up to
    // kSkippedBodyBytes is passed over, read and dropped after the answer, and
    // the connection goes on (pipelined requests follow); otherwise, and for
    // a client that waits for "100 Continue", it closes after the answer.
    bool RefusedFromHead();
    // The whole body (of a known length) came with the head.
    bool BodyHere() const;

    // The request the parser holds, routed (the router's guards run here).
    // Nothing when it is refused before routing: the refusal is in out_ then.
    std::optional<Job> TakeRequest();

    void OnRequest();

    // The request as a coroutine on this io thread, which holds the request's
    // deadline and its statements for its turns.
    void RunAsCoroutine(Job job);

    // While a request runs, a client that goes (its end of the stream, or an
    // error on its socket) has the statement it waits for killed on the
    // database at once: nobody is left for the answer. Bytes that come
    // instead (a pipelined request) end the watch.
    void WatchHangup(std::stop_source hangup);

    void EndHangupWatch();

    // The request on the blocking pool; its answer goes back to the io thread,
    // which nothing else of the connection keeps busy meanwhile.
    void RunOnPool(Job job);

    // A request that has its thread to itself while it runs: the deadline
    // that its boundary sets is its own there.
    void RespondApart(Job& job);

    // The handler's reply to the request, as the connection's next answer.
    void Respond(Job& job);

    void Count(Job& job, Clock::time_point started);

    void Refuse(unsigned status, std::string_view text);

    // On the io thread: a connection waiting for a request that has not begun
    // to arrive is closed; any other finishes its request first.
    void OnDrain();

    std::optional<Site> site_;  // from the start on the io thread
    ExpirySweep* sweep_ = nullptr;  // the io thread's, from the first time-out on
    std::optional<RequestParser> parser_;
    std::string remote_;
    Outgoing out_;
    bool served_ = false;          // an answer was made on this connection
    bool waitingHeader_ = false;   // a head's read is pending with nothing of it received yet
    bool continuing_ = false;      // the answer is a "100 Continue": the body is read next
    bool readingHead_ = false;     // the read under way is of a head, not of a body
    bool watchingHangup_ = false;  // a request runs, and the socket is watched for the client's going
    DbSockets* sockets_ = nullptr;  // the io thread's, from the first watch for the client's going
    std::uint64_t peer_ = 0;        // its number there
    std::uint64_t skipLeft_ = 0;   // bytes of a refused request's body still to read past
};

}  // namespace http::session
