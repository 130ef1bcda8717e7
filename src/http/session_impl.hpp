#pragma once

// The connection's template, shared by the plain and the TLS session; each
// is instantiated in a file of its own. Included by those two alone.

#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/metrics.hpp"
#include "http/head_admission.hpp"
#include "http/request_fiber.hpp"
#include "http/request_parser.hpp"
#include "http/response_head.hpp"
#include "http/session.hpp"
#include "http/worker_pool.hpp"

namespace http::session {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

using TcpStream = beast::basic_stream<tcp, IoExecutor, beast::unlimited_rate_policy>;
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

std::string PeerAddress(const IoSocket& socket);

// One connection for its whole life: it reads a request, hands it to the
// router, writes the answer and reads again, until the peer or a time-out
// ends it. Every step runs on the connection's io thread; the handlers run
// as a coroutine there, or on the blocking pool, and the answer comes back
// to the io thread. The session keeps itself alive through its pending step.
template <class Stream>
class Session : public Drainable, public std::enable_shared_from_this<Session<Stream>> {
    static constexpr bool kTls = !std::is_same_v<Stream, TcpStream>;

public:
    template <class... Args>
    Session(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket,
            Args&&... args)
        : stream_(std::move(socket), std::forward<Args>(args)...), router_(router), options_(options), inFlight_(inFlight) {
        remote_ = PeerAddress(Lowest().socket());
        beast::error_code ec;
        Lowest().socket().set_option(tcp::no_delay(true), ec);
        inFlight_.Opened(this);
    }

    ~Session() override { inFlight_.Ended(this); }

    // The server stops: an idle connection ends now, a busy one after its
    // answer. Any thread; only a weak hold here, so the session never ends on
    // the caller's thread, which holds the registry's lock that the end takes.
    void Drain() override {
        net::post(stream_.get_executor(), [weak = this->weak_from_this()] {
            if (auto self = weak.lock()) self->OnDrain();
        });
    }

    void Run() { net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Start(); }); }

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

    auto& Lowest() { return beast::get_lowest_layer(stream_); }

    void Expire(std::chrono::seconds timeout) {
        if (timeout.count() > 0) {
            Lowest().expires_after(timeout);
        } else {
            Lowest().expires_never();
        }
    }

    void Start() {
        if constexpr (kTls) {
            auto timeout = kHandshakeTimeout;
            if (options_.readTimeout.count() > 0) timeout = std::min(timeout, options_.readTimeout);
            Expire(timeout);
            stream_.async_handshake(net::ssl::stream_base::server, buffer_.data(),
                                    beast::bind_front_handler(&Session::OnHandshake, this->shared_from_this()));
        } else {
            ReadHeader();
        }
    }

    void OnHandshake(beast::error_code ec, std::size_t used) {
        if (ec) return Fail(ec, "handshake");
        buffer_.consume(used);
        ReadHeader();
    }

    void ReadHeader() {
        // Nothing kept between requests: an idle connection holds no buffer
        // (many thousands of them may wait at once).
        if (buffer_.size() == 0 && buffer_.capacity() > 0) buffer_.shrink_to_fit();
        // A stopping server reads no further request on a connection that had its answers.
        if (served_ && buffer_.size() == 0 && inFlight_.Closing()) return CloseSocket();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        parser_->body_limit(kMaxBodyBytes);
        waitingHeader_ = buffer_.size() == 0;
        Expire(options_.readTimeout);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 beast::bind_front_handler(&Session::OnHeader, this->shared_from_this()));
    }

    void OnHeader(beast::error_code ec, std::size_t) {
        waitingHeader_ = false;
        if (ec) return Fail(ec, "read");
        if (!parser_->is_done()) {
            if (!LimitBodyToRoute(*parser_, router_)) return Refuse(413, "413 Request Entity Too Large");
            if (RefusedFromHead()) return;
            if (parser_->ExpectsContinue()) return WriteContinue();
        }
        ReadBody();
    }

    // The interim answer that a client waiting with its body is sent first.
    void WriteContinue() {
        out_.Reset();
        out_.head = "HTTP/1.1 100 Continue\r\n\r\n";
        continuing_ = true;
        Write();
    }

    void ReadBody() {
        if (parser_->is_done()) return OnRequest();
        Expire(options_.readTimeout);
        bhttp::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::OnBody, this->shared_from_this()));
    }

    void OnBody(beast::error_code ec, std::size_t) {
        if (ec) return Fail(ec, "read");
        OnRequest();
    }

    // A guarded route's refusal from the head alone (a missing or bad token):
    // answered before the body is read, or a "100 Continue" sent, so that no
    // unchecked client fills memory or disk. A body of a known length up to
    // kSkippedBodyBytes is passed over, read and dropped after the answer, and
    // the connection goes on (pipelined requests follow); otherwise, and for
    // a client that waits for "100 Continue", it closes after the answer.
    bool RefusedFromHead() {
        Job job;
        job.context = RefusedHead(parser_->request(), router_, remote_, kTls);
        if (!job.context) return false;
        auto length = parser_->content_length();
        const bool bodyHere = length && buffer_.size() >= *length;
        const bool skippable =
            bodyHere || (length && *length <= kSkippedBodyBytes && !parser_->ExpectsContinue());
        if (skippable) {
            const auto here = static_cast<std::size_t>(std::min<std::uint64_t>(*length, buffer_.size()));
            buffer_.consume(here);
            skipLeft_ = *length - here;
        }
        job.version = parser_->Version();
        job.keepAlive = skippable && parser_->keep_alive();
        job.head = parser_->IsHead();
        Count(job, Clock::now());
        parser_.reset();
        Respond(job);
        if (!job.keepAlive) skipLeft_ = 0;
        // The body never read: the client gets the answer instead of a reset.
        if (!bodyHere && skipLeft_ == 0) out_.linger = true;
        Write();
        return true;
    }

    // The rest of a refused request's body, read and dropped, then the next request.
    void SkipBody() {
        Expire(options_.readTimeout);
        drain_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(skipLeft_, 64 * 1024)));
        stream_.async_read_some(net::buffer(drain_), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return self->Close();
            self->skipLeft_ -= std::min<std::uint64_t>(n, self->skipLeft_);
            if (self->skipLeft_ > 0) return self->SkipBody();
            std::vector<char>().swap(self->drain_);
            self->ReadHeader();
        });
    }

    // The request the parser holds, routed (the router's guards run here).
    // Nothing when it is refused before routing: the refusal is in out_ then.
    std::optional<Job> TakeRequest() {
        Job job;
        Request request = std::move(parser_->request());
        request.remoteAddr = remote_;
        request.tls = kTls;
        job.version = parser_->Version();
        job.keepAlive = parser_->keep_alive();
        job.head = parser_->IsHead();
        job.bodyBytes = request.body.Size();
        parser_.reset();
        auto started = Clock::now();
        try {
            job.context = std::make_shared<Context>(std::move(request));
            job.place = router_.Prepare(*job.context);
        } catch (const HttpError& e) {
            Reply reply;
            reply.status = e.Status();
            reply.contentType = std::string(kPlainText);
            reply.body = e.what();
            BuildResponse(reply, job.version, job.keepAlive, job.head, out_);
            return std::nullopt;
        }
        Count(job, started);
        return job;
    }

    void OnRequest() {
        std::optional<Job> job = TakeRequest();
        if (!job) return Write();
        switch (job->place) {
            case Placement::kIoThread:
                Respond(*job);
                return Write();
            case Placement::kCoroutine: {
                std::stop_source hangup;
                WatchHangup(hangup);
                return RunAsFiber(
                    stream_.get_executor(),
                    [self = this->shared_from_this(), job = std::move(*job)]() mutable { self->Respond(job); },
                    [self = this->shared_from_this()] {
                        self->EndHangupWatch();
                        self->Write();
                    },
                    hangup.get_token());
            }
            default:
                return RunOnPool(std::move(*job));
        }
    }

    // While a request runs, a client that goes (its end of the stream, or an
    // error on its socket) has the statement it waits for killed on the
    // database at once: nobody is left for the answer. Bytes that come
    // instead (a pipelined request) end the watch.
    void WatchHangup(std::stop_source hangup) {
        if (buffer_.size() > 0) return;
        watchingHangup_ = true;
        Lowest().socket().async_wait(tcp::socket::wait_read, [self = this->shared_from_this(), hangup](beast::error_code ec) mutable {
            if (ec == net::error::operation_aborted || !self->watchingHangup_) return;
            self->watchingHangup_ = false;
            char byte;
            const ssize_t n = ::recv(self->Lowest().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) hangup.request_stop();
        });
    }

    void EndHangupWatch() {
        if (!std::exchange(watchingHangup_, false)) return;
        beast::error_code ec;
        Lowest().socket().cancel(ec);
    }

    // The request on the blocking pool; its answer goes back to the io thread,
    // which nothing else of the connection keeps busy meanwhile.
    void RunOnPool(Job job) {
        inFlight_.Enter();
        try {
            WorkerPool& pool = WorkerPool::Of(job.place);
            pool.Post([self = this->shared_from_this(), job = std::move(job)]() mutable {
                WorkInFlight& inFlight = self->inFlight_;
                self->Respond(job);
                auto ex = self->stream_.get_executor();
                net::post(ex, [self = std::move(self)] { self->Write(); });
                inFlight.Leave();
            });
        } catch (...) {
            inFlight_.Leave();
            throw;
        }
    }

    // The handler's reply to the request, as the connection's next answer.
    void Respond(Job& job) {
        Reply reply;
        try {
            router_.Run(*job.context);
            reply = std::move(job.context->reply());
        } catch (...) {
            reply = Reply{};
            reply.status = 500;
        }
        if (options_.countRequests) {
            metrics::CountRequest(router_.MetricsSlot(*job.context), reply.status, reply.code,
                                  Clock::now() - job.started);
            metrics::InFlight.fetch_sub(1, std::memory_order_relaxed);
        }
        // The context (and the temporary files of its form) is gone before the reply leaves.
        job.context.reset();
        served_ = true;
        // A stopping server answers, then closes: the client knows not to send more here.
        if (inFlight_.Closing()) job.keepAlive = false;
        try {
            BuildResponse(reply, job.version, job.keepAlive, job.head, out_);
        } catch (...) {
            RefusalResponse(500, "", out_);
        }
        // A large body leaves free memory that the allocator would keep.
        if (job.bodyBytes > kOpenBodyBytes) malloc_trim(0);
    }

    void Count(Job& job, Clock::time_point started) {
        if (!options_.countRequests) return;
        job.started = started;
        metrics::InFlight.fetch_add(1, std::memory_order_relaxed);
    }

    void Refuse(unsigned status, std::string_view text) {
        RefusalResponse(status, text, out_);
        Write();
    }

    // The answer: one deadline for the whole of it, its file's pieces included.
    void Write() {
        Expire(options_.writeTimeout);
        if (out_.file && !out_.file->Next(out_.body, kFilePieceBytes)) return Close();
        WriteOut();
    }

    void WriteOut() {
        std::array<net::const_buffer, 2> bytes{net::buffer(out_.head), net::buffer(out_.body)};
        net::async_write(stream_, bytes, beast::bind_front_handler(&Session::OnWrite, this->shared_from_this()));
    }

    void OnWrite(beast::error_code ec, std::size_t) {
        if (ec) {
            out_.Sent();
            return Fail(ec, "write");
        }
        if (out_.file && out_.file->Left() > 0) {
            out_.head.clear();
            if (!out_.file->Next(out_.body, kFilePieceBytes)) return Close();
            return WriteOut();
        }
        out_.Sent();
        if (std::exchange(continuing_, false)) return ReadBody();
        if (out_.linger) return Linger();
        if (out_.close) return Close();
        if (skipLeft_ > 0) return SkipBody();
        ReadHeader();
    }

    // A read that failed: the refusal its cause calls for, else the end.
    void Fail(beast::error_code ec, std::string_view step) {
        if (step == "read") {
            // Counted with the requests that match no route; the connection ends after it.
            auto Refuse = [this](unsigned status, std::string_view text) {
                if (options_.countRequests) metrics::CountRequest(metrics::UnmatchedSlot(""), static_cast<int>(status), 0, {});
                this->Refuse(status, text);
            };
            if (ec == bhttp::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
            if (ec == bhttp::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
            if (ec == boost::system::errc::io_error) return Refuse(500, "");
            if (ec == boost::system::errc::no_space_on_device) return Refuse(503, "503 Service Unavailable");
            if (ec.category() == make_error_code(bhttp::error::bad_target).category() &&
                ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
                return Refuse(400, "400 Bad Request");
            }
        }
        Close();
    }

    // After a refusal: stop sending, read and drop what the client still
    // sends for a moment, so that it gets the answer instead of a reset.
    void Linger() {
        if constexpr (kTls) {
            Close();
        } else {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            Expire(kLingerTimeout);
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
            Expire(kTlsCloseTimeout);
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->CloseSocket(); });
        } else {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            CloseSocket();
        }
    }

    void CloseSocket() {
        beast::error_code ec;
        Lowest().socket().close(ec);
    }

    // On the io thread: a connection waiting for a request that has not begun
    // to arrive is closed; any other finishes its request first.
    void OnDrain() {
        if (!waitingHeader_ || buffer_.size() != 0) return;
        int pending = 0;
        if (::ioctl(Lowest().socket().native_handle(), FIONREAD, &pending) == 0 && pending > 0) return;
        CloseSocket();
    }

    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    const Router& router_;
    const ServerOptions& options_;
    WorkInFlight& inFlight_;
    std::string remote_;
    std::vector<char> drain_;
    Outgoing out_;
    bool served_ = false;         // an answer was made on this connection
    bool waitingHeader_ = false;  // a head's read is pending with nothing of it received yet
    bool continuing_ = false;     // the answer is a "100 Continue": the body is read next
    bool watchingHangup_ = false;  // a request runs, and the socket is watched for the client's going
    std::uint64_t skipLeft_ = 0;  // bytes of a refused request's body still to read past
};

}  // namespace http::session
