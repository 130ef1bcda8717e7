#include "http/session.hpp"

#include <malloc.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <vector>

#include "http/request_parser.hpp"
#include "http/response_head.hpp"
#include "http/worker_pool.hpp"

namespace http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

using Executor = IoExecutor;
using Socket = IoSocket;
using TcpStream = beast::basic_stream<tcp, Executor, beast::unlimited_rate_policy>;
using TlsStream = beast::ssl_stream<TcpStream>;
using EmptyResponse = bhttp::response<bhttp::empty_body>;
using Clock = std::chrono::steady_clock;
constexpr Clock::rep kNoDeadline = std::numeric_limits<Clock::rep>::max();

// The TLS handshake's time-out; the read time-out when that is shorter.
constexpr std::chrono::seconds kHandshakeTimeout{10};

std::string PeerAddress(const Socket& socket) {
    beast::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (ec) return {};
    auto addr = ep.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
        return addr.to_v6().to_v4().to_string();
    }
    return addr.to_string();
}

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
    static constexpr bool kTls = !std::is_same_v<Stream, TcpStream>;

public:
    template <class... Args>
    Session(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, Socket&& socket,
            Args&&... args)
        : stream_(std::move(socket), std::forward<Args>(args)...), router_(router), options_(options), inFlight_(inFlight) {
        remote_ = PeerAddress(beast::get_lowest_layer(stream_).socket());
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ec);
    }

    void Run() { net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Start(); }); }

private:
    void Start() {
        if constexpr (kTls) {
            auto timeout = kHandshakeTimeout;
            if (options_.readTimeout.count() > 0) timeout = std::min(timeout, options_.readTimeout);
            SetDeadline(timeout);
            stream_.async_handshake(ssl::stream_base::server, buffer_.data(),
                                    [self = this->shared_from_this()](beast::error_code ec, std::size_t used) {
                                        if (ec) return;
                                        self->buffer_.consume(used);
                                        self->ReadHeader();
                                    });
        } else {
            ReadHeader();
        }
    }

    void ReadTimer() { SetDeadline(options_.readTimeout); }
    void WriteTimer() { SetDeadline(options_.writeTimeout); }

    // The time-outs of a connection (handshake, read, write, TLS close):
    // one deadline, watched by a timer that is armed once and moved on
    // lazily when it fires early, instead of a timer started and cancelled
    // around every socket operation. At the deadline the socket is closed,
    // which ends the pending operation as the stream's own time-out would.
    // The timer is the io thread's alone; a worker that ends a request only
    // moves the deadline later (ReadTimerFromWorker), which the timer finds
    // when it fires.
    void SetDeadline(std::chrono::seconds timeout) {
        if (timeout.count() <= 0) return ClearDeadline();
        auto deadline = Clock::now() + timeout;
        deadline_.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
        if (!watching_) {
            watching_ = true;
            watch_.expires_at(deadline);
            Watch();
        } else if (deadline < watch_.expiry()) {
            watch_.expires_at(deadline);  // ends the later wait
            Watch();
        }
    }

    void ClearDeadline() { deadline_.store(kNoDeadline, std::memory_order_relaxed); }

    // On the worker, while the timer is armed (it stays armed while a worker
    // runs the request): the read deadline of the next request, which is
    // never earlier than the one the timer was last armed for. Published by
    // the stage that follows.
    void ReadTimerFromWorker() {
        if (options_.readTimeout.count() <= 0) return ClearDeadline();
        deadline_.store((Clock::now() + options_.readTimeout).time_since_epoch().count(), std::memory_order_relaxed);
    }

    void Watch() {
        watch_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
            if (ec == net::error::operation_aborted) return;  // moved earlier, or the session is gone
            if (auto self = weak.lock()) self->OnWatch();
        });
    }

    void Rewatch(Clock::time_point at) {
        watch_.expires_at(at);
        Watch();
    }

    // At the deadline: a request still waiting for a worker goes with its
    // connection; one that a worker already runs keeps it (a handler has no
    // time-out of its own, and its reply gets the write time-out): the timer
    // looks again later, since the worker sets the next deadline itself.
    void OnWatch() {
        // The stage first: a worker that has ended publishes its new deadline with it.
        int stage = stage_.load(std::memory_order_acquire);
        auto rep = deadline_.load(std::memory_order_relaxed);
        if (rep == kNoDeadline) {
            watching_ = false;
            return;
        }
        auto now = Clock::now();
        Clock::time_point deadline{Clock::duration{rep}};
        if (now < deadline) return Rewatch(deadline);
        if (stage == kQueued && stage_.compare_exchange_strong(stage, kExpired)) stage = kExpired;
        if (stage == kRunning) return Rewatch(now + std::max(options_.readTimeout, std::chrono::seconds(1)));
        watching_ = false;
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().close(ec);
    }

    void ReadHeader() {
        ReadTimer();
        StartReadHeader(this->shared_from_this());
    }

    // The read is started on the io thread, or on the worker that answered
    // the request before; it completes on the io thread either way. `self`
    // is the hold that the read takes over.
    void StartReadHeader(std::shared_ptr<Session> self) {
        // What a large head or a pipelined burst took, given back between requests.
        if (buffer_.size() == 0 && buffer_.capacity() > kInlineFileBytes) buffer_.shrink_to_fit();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        parser_->body_limit(kMaxBodyBytes);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = std::move(self)](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (ec) return ReadFailed(ec);
        if (!parser_->is_done()) {
            // The route's limit, known from the head: a larger body is refused unread.
            std::uint64_t limit = router_.BodyLimit(parser_->request());
            auto length = parser_->content_length();
            if (length && *length > limit) return Refuse(413, "413 Request Entity Too Large");
            parser_->LimitBody(limit);
        }
        if (parser_->ExpectsContinue() && !parser_->is_done()) {
            auto cont = std::make_shared<EmptyResponse>(bhttp::status::continue_, parser_->Version());
            bhttp::async_write(stream_, *cont,
                               [self = this->shared_from_this(), cont](beast::error_code wec, std::size_t) {
                                   if (wec) return self->Close();
                                   self->ReadBody();
                               });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        if (parser_->is_done()) return OnRequest();
        bhttp::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->ReadFailed(ec);
            self->OnRequest();
        });
    }

    void ReadFailed(beast::error_code ec) {
        if (ec == bhttp::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
        if (ec == bhttp::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
        if (ec == boost::system::errc::io_error) return Refuse(500, "");
        if (ec.category() == make_error_code(bhttp::error::bad_target).category() && ec != bhttp::error::end_of_stream &&
            ec != bhttp::error::partial_message) {
            return Refuse(400, "400 Bad Request");
        }
        Close();
    }

    void OnRequest() {
        Request request = std::move(parser_->request());
        request.remoteAddr = remote_;
        request.tls = kTls;
        unsigned version = parser_->Version();
        bool keepAlive = parser_->keep_alive();
        bool head = parser_->IsHead();
        std::uint64_t bodyBytes = request.body.Size();
        parser_.reset();

        std::shared_ptr<Context> context;
        bool onPool = true;
        try {
            context = std::make_shared<Context>(std::move(request));
            onPool = router_.Prepare(*context);
        } catch (const HttpError& e) {
            ClearDeadline();
            Reply reply;
            reply.status = e.Status();
            reply.contentType = std::string(kPlainText);
            reply.body = e.what();
            BuildResponse(reply, version, keepAlive, head, out_);
            return Write();
        }
        auto task = [self = this->shared_from_this(), context, version, keepAlive, head, onPool, bodyBytes]() mutable {
            // The connection's deadline went by while the request waited: it is closed, and nobody waits for the answer.
            int queued = kQueued;
            if (onPool && !self->stage_.compare_exchange_strong(queued, kRunning)) {
                // The session ends on its own io thread, never on a worker.
                WorkInFlight& inFlight = self->inFlight_;
                auto ex = self->stream_.get_executor();
                net::post(ex, [gone = std::move(self)] {});
                inFlight.Leave();
                return;
            }
            Reply reply;
            try {
                self->router_.Run(*context);
                reply = std::move(context->reply());
            } catch (...) {
                reply = Reply{};
                reply.status = 500;
            }
            // The context (and the temporary files of its form) is gone before the reply leaves.
            context.reset();
            // Nothing else touches the connection's response while its request runs.
            try {
                BuildResponse(reply, version, keepAlive, head, self->out_);
            } catch (...) {
                RefusalResponse(500, "", self->out_);
            }
            if (onPool) {
                // The worker keeps no hold on the session once the answer is handed over.
                WorkInFlight& inFlight = self->inFlight_;
                Answered(std::move(self));
                inFlight.Leave();
                // A large body leaves free memory that the allocator would keep.
                if (bodyBytes > kOpenBodyBytes) malloc_trim(0);
            } else {
                self->Write();
            }
        };
        if (onPool) {
            // The deadline of the read goes on while the request waits for a worker.
            stage_.store(kQueued);
            inFlight_.Enter();
            try {
                WorkerPool::Shared().Post(std::move(task));
            } catch (...) {
                inFlight_.Leave();
                throw;
            }
        } else {
            ClearDeadline();
            task();
        }
    }

    void Refuse(unsigned status, std::string_view text) {
        RefusalResponse(status, text, out_);
        Write();
    }

    // On the worker that ran the request. Waking the io thread to pass the
    // answer on costs more than the request's own work on it, so a plain
    // connection's answer is sent from here when the socket takes it whole
    // without waiting, and the next read is started from here as well: the
    // io thread's timer, the only other user of the session meanwhile, never
    // closes the socket of a running request. The rest (a partial send, a
    // file, TLS, a close or linger after it) goes on on the io thread.
    static void Answered(std::shared_ptr<Session> self) {
        std::size_t sent = 0;
        if constexpr (!kTls) {
            Outgoing& out = self->out_;
            if (!out.file && !out.close && !out.linger) {
                sent = self->SendWithoutWaiting();
                if (sent == out.head.size() + out.body.size()) {
                    out.Sent();
                    self->ReadTimerFromWorker();
                    self->stage_.store(kIdle, std::memory_order_release);
                    Session& session = *self;
                    return session.StartReadHeader(std::move(self));
                }
            }
        }
        auto ex = self->stream_.get_executor();
        net::post(ex, [self = std::move(self), sent] { self->Write(sent); });
    }

    // As much of the answer as the socket takes now.
    std::size_t SendWithoutWaiting() {
        iovec parts[2] = {{out_.head.data(), out_.head.size()}, {out_.body.data(), out_.body.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = out_.body.empty() ? 1 : 2;
        ssize_t n = ::sendmsg(stream_.socket().native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // The answer, from byte `sent` on (what a worker sent already).
    void Write(std::size_t sent = 0) {
        stage_.store(kIdle);
        WriteTimer();
        auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); };
        if (out_.file) {
            bhttp::async_write(stream_, *out_.file, std::move(done));
        } else if (sent < out_.head.size()) {
            std::array<net::const_buffer, 2> bytes{net::buffer(out_.head) + sent, net::buffer(out_.body)};
            net::async_write(stream_, bytes, std::move(done));
        } else {
            net::async_write(stream_, net::buffer(out_.body) + (sent - out_.head.size()), std::move(done));
        }
    }

    void OnWrite(beast::error_code ec) {
        out_.Sent();
        if (ec) return Close();
        if (out_.linger) return Linger();
        if (out_.close) return Close();
        ReadHeader();
    }

    // After a refusal: stop sending, read and drop what the client still
    // sends for a moment, so that it gets the answer instead of a reset.
    void Linger() {
        if constexpr (kTls) {
            Close();
        } else {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            ClearDeadline();
            stream_.expires_after(std::chrono::seconds(1));
            DrainOnce();
        }
    }

    void DrainOnce() {
        if constexpr (!kTls) {
            drain_.resize(64 * 1024);
            stream_.async_read_some(net::buffer(drain_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->Close();
                self->DrainOnce();
            });
        }
    }

    void Close() {
        if constexpr (kTls) {
            SetDeadline(std::chrono::seconds(5));
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code ec;
                beast::get_lowest_layer(self->stream_).socket().close(ec);
            });
        } else {
            ClearDeadline();
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            stream_.socket().close(ec);
        }
    }

    using Timer = net::basic_waitable_timer<Clock, net::wait_traits<Clock>, Executor>;

    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    const Router& router_;
    const ServerOptions& options_;
    WorkInFlight& inFlight_;
    std::string remote_;
    std::vector<char> drain_;
    Outgoing out_;
    Timer watch_{stream_.get_executor()};
    // The deadline in steady-clock ticks, kNoDeadline for none.
    std::atomic<Clock::rep> deadline_{kNoDeadline};
    bool watching_ = false;  // the io thread's
    // Where the current request is, for the deadline: the io thread reads or
    // writes it (idle), it waits for a worker, a worker runs it, or its
    // deadline passed while it waited.
    enum : int { kIdle, kQueued, kRunning, kExpired };
    std::atomic<int> stage_{kIdle};
};

}  // namespace

void StartSession(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket) {
    std::make_shared<Session<TcpStream>>(router, options, inFlight, std::move(socket))->Run();
}

void StartTlsSession(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket,
                     ssl::context& tls) {
    std::make_shared<Session<TlsStream>>(router, options, inFlight, std::move(socket), tls)->Run();
}

}  // namespace http
