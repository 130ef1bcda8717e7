#include "http/session.hpp"

#include <malloc.h>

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
    Session(const Router& router, const ServerOptions& options, Socket&& socket, Args&&... args)
        : stream_(std::move(socket), std::forward<Args>(args)...), router_(router), options_(options) {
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
    void SetDeadline(std::chrono::seconds timeout) {
        if (timeout.count() <= 0) return ClearDeadline();
        deadline_ = std::chrono::steady_clock::now() + timeout;
        if (!watching_) {
            watching_ = true;
            watch_.expires_at(deadline_);
            Watch();
        } else if (deadline_ < watch_.expiry()) {
            watch_.expires_at(deadline_);  // ends the later wait
            Watch();
        }
    }

    void ClearDeadline() { deadline_ = std::chrono::steady_clock::time_point::max(); }

    // At the deadline: a request still waiting for a worker goes with its
    // connection; one that a worker already runs keeps it (a handler has no
    // time-out of its own, and its reply gets the write time-out).
    bool ExpireUnlessRunning() {
        int stage = kQueued;
        if (stage_.compare_exchange_strong(stage, kExpired)) return true;
        return stage != kRunning;
    }

    void Watch() {
        watch_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
            if (ec == net::error::operation_aborted) return;  // moved earlier, or the session is gone
            if (auto self = weak.lock()) self->OnWatch();
        });
    }

    void OnWatch() {
        if (deadline_ == std::chrono::steady_clock::time_point::max()) {
            watching_ = false;
        } else if (std::chrono::steady_clock::now() >= deadline_) {
            watching_ = false;
            if (!ExpireUnlessRunning()) return ClearDeadline();
            beast::error_code ec;
            beast::get_lowest_layer(stream_).socket().close(ec);
        } else {
            watch_.expires_at(deadline_);
            Watch();
        }
    }

    void ReadHeader() {
        // What a large head or a pipelined burst took, given back between requests.
        if (buffer_.size() == 0 && buffer_.capacity() > kInlineFileBytes) buffer_.shrink_to_fit();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        parser_->body_limit(kMaxBodyBytes);
        ReadTimer();
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->OnHeader(ec);
                                 });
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
                auto ex = self->stream_.get_executor();
                net::post(ex, [gone = std::move(self)] {});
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
                // The worker keeps no hold on the session once the write is handed over.
                auto ex = self->stream_.get_executor();
                net::post(ex, [self = std::move(self)] { self->Write(); });
                // A large body leaves free memory that the allocator would keep.
                if (bodyBytes > kOpenBodyBytes) malloc_trim(0);
            } else {
                self->Write();
            }
        };
        if (onPool) {
            // The deadline of the read goes on while the request waits for a worker.
            stage_.store(kQueued);
            WorkerPool::Shared().Post(std::move(task));
        } else {
            ClearDeadline();
            task();
        }
    }

    void Refuse(unsigned status, std::string_view text) {
        RefusalResponse(status, text, out_);
        Write();
    }

    void Write() {
        stage_.store(kIdle);
        WriteTimer();
        auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); };
        if (out_.file) {
            bhttp::async_write(stream_, *out_.file, std::move(done));
        } else {
            std::array<net::const_buffer, 2> bytes{net::buffer(out_.head), net::buffer(out_.body)};
            net::async_write(stream_, bytes, std::move(done));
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

    using Timer = net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor>;

    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    const Router& router_;
    const ServerOptions& options_;
    std::string remote_;
    std::vector<char> drain_;
    Outgoing out_;
    Timer watch_{stream_.get_executor()};
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool watching_ = false;
    // Where the current request is, for the deadline: the io thread reads or
    // writes it (idle), it waits for a worker, a worker runs it, or its
    // deadline passed while it waited.
    enum : int { kIdle, kQueued, kRunning, kExpired };
    std::atomic<int> stage_{kIdle};
};

}  // namespace

void StartSession(const Router& router, const ServerOptions& options, IoSocket&& socket) {
    std::make_shared<Session<TcpStream>>(router, options, std::move(socket))->Run();
}

void StartTlsSession(const Router& router, const ServerOptions& options, IoSocket&& socket, ssl::context& tls) {
    std::make_shared<Session<TlsStream>>(router, options, std::move(socket), tls)->Run();
}

}  // namespace http
