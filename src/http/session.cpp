#include "http/session.hpp"

#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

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
#include <utility>
#include <vector>

#include "core/metrics.hpp"
#include "http/request_parser.hpp"
#include "http/response_head.hpp"
#include "http/whole_request.hpp"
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

// How long a worker that answered keeps the connection for its next request,
// and what it takes of it at once.
constexpr std::chrono::milliseconds kNextRequestWait{2};
constexpr std::size_t kReceiveBytes = 16 * 1024;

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
class Session : public Drainable, public std::enable_shared_from_this<Session<Stream>> {
    static constexpr bool kTls = !std::is_same_v<Stream, TcpStream>;

public:
    template <class... Args>
    Session(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, Socket&& socket,
            Args&&... args)
        : stream_(std::move(socket), std::forward<Args>(args)...), router_(router), options_(options), inFlight_(inFlight) {
        remote_ = PeerAddress(beast::get_lowest_layer(stream_).socket());
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ec);
        inFlight_.Opened(this);
    }

    ~Session() override {
        inFlight_.Ended(this);
        if (detached_ >= 0) ::close(detached_);
    }

    // The server stops: an idle connection ends now, a busy one after its answer.
    // Only a weak hold here: the last hold of a session must never go on the
    // caller's thread, which holds the registry's lock that the end takes.
    void Drain() override {
        net::post(stream_.get_executor(), [weak = this->weak_from_this()] {
            if (auto self = weak.lock()) self->OnDrain();
        });
    }

    void Run() { net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Start(); }); }

private:
    // On the io thread: a connection waiting for a request that has not begun
    // to arrive is closed; any other finishes its request first.
    void OnDrain() {
        if (!waitingHeader_.load(std::memory_order_acquire) || stage_.load() != kIdle || buffer_.size() != 0) return;
        int pending = 0;
        if (::ioctl(Fd(), FIONREAD, &pending) == 0 && pending > 0) return;
        CloseSocket();
    }

    void CloseSocket() {
        ClearDeadline();
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().close(ec);
    }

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
        // A stopping server reads no further request on a connection that had its answers.
        if (served_ && buffer_.size() == 0 && inFlight_.Closing()) {
            auto ex = stream_.get_executor();
            net::post(ex, [self = std::move(self)] { self->CloseSocket(); });
            return;
        }
        FreshParser();
        waitingHeader_.store(buffer_.size() == 0, std::memory_order_release);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = std::move(self)](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void FreshParser() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        parser_->body_limit(kMaxBodyBytes);
    }

    void OnHeader(beast::error_code ec) {
        waitingHeader_.store(false, std::memory_order_relaxed);
        if (ec) return ReadFailed(ec);
        if (!parser_->is_done()) {
            if (!LimitBodyToRoute(*parser_, router_)) return Refuse(413, "413 Request Entity Too Large");
            if (RefusedFromHead()) return;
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

    // A guarded route's refusal from the head alone (a missing or bad token):
    // answered before the body is read, or a "100 Continue" sent, so that no
    // unchecked client fills memory or disk. A body already received in full
    // is passed over and the connection goes on (pipelined requests follow);
    // otherwise it closes after the answer.
    bool RefusedFromHead() {
        Job job;
        job.context = RefusedHead(parser_->request(), router_, remote_, kTls);
        if (!job.context) return false;
        auto length = parser_->content_length();
        const bool bodyHere = length && buffer_.size() >= *length;
        if (bodyHere) buffer_.consume(static_cast<std::size_t>(*length));
        job.version = parser_->Version();
        job.keepAlive = bodyHere && parser_->keep_alive();
        job.head = parser_->IsHead();
        job.onPool = false;
        if (options_.countRequests) {
            job.started = Clock::now();
            metrics::InFlight.fetch_add(1, std::memory_order_relaxed);
        }
        parser_.reset();
        ClearDeadline();
        Respond(job);
        // The body never read: the client gets the answer instead of a reset.
        if (!bodyHere) out_.linger = true;
        Write();
        return true;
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
        if (ec == boost::system::errc::no_space_on_device) return Refuse(503, "503 Service Unavailable");
        if (ec.category() == make_error_code(bhttp::error::bad_target).category() && ec != bhttp::error::end_of_stream &&
            ec != bhttp::error::partial_message) {
            return Refuse(400, "400 Bad Request");
        }
        Close();
    }

    // A request read and routed, until a worker or the io thread answers it.
    struct Job {
        std::shared_ptr<Context> context;
        unsigned version = 11;
        bool keepAlive = true;
        bool head = false;
        bool onPool = true;
        std::uint64_t bodyBytes = 0;
        Clock::time_point started{};  // counted when the options say so
    };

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
            job.onPool = router_.Prepare(*job.context);
        } catch (const HttpError& e) {
            Reply reply;
            reply.status = e.Status();
            reply.contentType = std::string(kPlainText);
            reply.body = e.what();
            BuildResponse(reply, job.version, job.keepAlive, job.head, out_);
            return std::nullopt;
        }
        if (options_.countRequests) {
            job.started = started;
            metrics::InFlight.fetch_add(1, std::memory_order_relaxed);
        }
        return job;
    }

    void OnRequest() {
        std::optional<Job> job = TakeRequest();
        if (!job) {
            ClearDeadline();
            return Write();
        }
        if (!job->onPool) {
            ClearDeadline();
            return AnswerHere(*job);
        }
        // The deadline of the read goes on while the request waits for a worker.
        stage_.store(kQueued);
        inFlight_.Enter();
        try {
            WorkerPool::Shared().Post([self = this->shared_from_this(), job = std::move(*job)]() mutable {
                RunOnWorker(std::move(self), std::move(job));
            });
        } catch (...) {
            inFlight_.Leave();
            throw;
        }
    }

    // On the io thread: a request that needs no worker.
    void AnswerHere(Job& job) {
        Respond(job);
        Write();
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
        if (options_.countRequests) Counted(job, router_.MetricsSlot(*job.context), reply.status);
        // The context (and the temporary files of its form) is gone before the reply leaves.
        job.context.reset();
        served_ = true;
        // A stopping server answers, then closes: the client knows not to send more here.
        if (inFlight_.Closing()) job.keepAlive = false;
        // Nothing else touches the connection's response while its request runs.
        try {
            BuildResponse(reply, job.version, job.keepAlive, job.head, out_);
        } catch (...) {
            RefusalResponse(500, "", out_);
        }
    }

    static void Counted(const Job& job, std::size_t slot, int status) {
        metrics::CountRequest(slot, status, Clock::now() - job.started);
        metrics::InFlight.fetch_sub(1, std::memory_order_relaxed);
    }

    // A worker's turn with the connection: the request it was handed, and the
    // ones that follow on the connection while it keeps it.
    static void RunOnWorker(std::shared_ptr<Session> self, Job job) {
        WorkInFlight& inFlight = self->inFlight_;
        // The connection's deadline went by while the request waited: it is closed, and nobody waits for the answer.
        int queued = kQueued;
        if (!self->stage_.compare_exchange_strong(queued, kRunning)) {
            // The session ends on its own io thread, never on a worker.
            auto ex = self->stream_.get_executor();
            net::post(ex, [gone = std::move(self)] {});
            if (job.started != Clock::time_point{}) metrics::InFlight.fetch_sub(1, std::memory_order_relaxed);
            inFlight.Leave();
            return;
        }
        for (;;) {
            self->Respond(job);
            std::optional<Job> next = Answered(self);
            // A large body leaves free memory that the allocator would keep.
            if (job.bodyBytes > kOpenBodyBytes) malloc_trim(0);
            if (!next) break;
            job = std::move(*next);
        }
        inFlight.Leave();
    }

    void Refuse(unsigned status, std::string_view text) {
        RefusalResponse(status, text, out_);
        Write();
    }

    // On the worker that ran the request. Waking the io thread to pass the
    // answer on costs more than the request's own work on it, so a plain
    // connection's answer is sent from here when the socket takes it whole
    // without waiting, and the next request is taken from here as well: the
    // io thread's timer, the only other user of the session meanwhile, never
    // closes the socket of a running request. The rest (a partial send, a
    // file, TLS, a close or linger after it) goes on on the io thread.
    // Returns the next request when this worker keeps the connection for it;
    // otherwise the worker's hold (`self`) is handed over.
    static std::optional<Job> Answered(std::shared_ptr<Session>& self) {
        std::size_t sent = 0;
        if constexpr (!kTls) {
            Outgoing& out = self->out_;
            if (!out.file && !out.close && !out.linger) {
                sent = self->SendWithoutWaiting();
                if (sent == out.head.size() + out.body.size()) {
                    out.Sent();
                    self->ReadTimerFromWorker();
                    return NextOnWorker(self);
                }
            }
            self->Attach();
        }
        auto ex = self->stream_.get_executor();
        net::post(ex, [self = std::move(self), sent] { self->Write(sent); });
        return std::nullopt;
    }

    // A busy client's next request comes within a moment of its answer.
    // Waited for here, it wakes this worker alone, instead of the io thread
    // that would pass it to a worker again: the connection leaves the io
    // thread's reactor meanwhile. Only while other workers wait for tasks,
    // and never once the server stops. Whatever is not a whole request for
    // the pool in what arrives goes back to the io thread, which reads on
    // from the same bytes.
    static std::optional<Job> NextOnWorker(std::shared_ptr<Session>& self) {
        Session& s = *self;
        if constexpr (!kTls) {
            if (!s.inFlight_.Closing() && WorkerPool::Shared().HasIdleWorker() && s.Detach() &&
                (s.buffer_.size() > 0 || s.ReceiveWithin(kNextRequestWait))) {
                s.FreshParser();
                if (auto used = ParseWholeRequest(*s.parser_, s.buffer_.data(), s.router_)) {
                    s.buffer_.consume(*used);
                    std::optional<Job> job = s.TakeRequest();
                    if (job && job->onPool) return job;
                    // Refused before routing, or a route of the io thread's.
                    s.Attach();
                    auto ex = s.stream_.get_executor();
                    net::post(ex, [self = std::move(self), job = std::move(job)]() mutable {
                        self->ClearDeadline();
                        if (job) return self->AnswerHere(*job);
                        self->Write();
                    });
                    return std::nullopt;
                }
                s.parser_.reset();
            }
            s.Attach();
        }
        s.stage_.store(kIdle, std::memory_order_release);
        s.StartReadHeader(std::move(self));
        return std::nullopt;
    }

    // Out of the io thread's reactor, for a worker that waits on the socket itself.
    bool Detach() {
        if (detached_ >= 0) return true;
        auto& socket = beast::get_lowest_layer(stream_).socket();
        beast::error_code ec;
        auto local = socket.local_endpoint(ec);
        if (ec) return false;
        protocol_ = local.protocol();
        int fd = socket.release(ec);
        if (ec) return false;
        detached_ = fd;
        return true;
    }

    // Back with the io thread's reactor, before anything else goes on there.
    void Attach() {
        if (detached_ < 0) return;
        int fd = std::exchange(detached_, -1);
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().assign(protocol_, fd, ec);
        // Not taken back: closed, and the read that follows ends the connection.
        if (ec) ::close(fd);
    }

    int Fd() { return detached_ >= 0 ? detached_ : beast::get_lowest_layer(stream_).socket().native_handle(); }

    // Waits up to `wait` for bytes and takes what has come; false when none
    // came, or the peer closed or failed (its next read finds that again).
    bool ReceiveWithin(std::chrono::milliseconds wait) {
        pollfd ready{Fd(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
        if (buffer_.capacity() > kInlineFileBytes) buffer_.shrink_to_fit();
        auto space = buffer_.prepare(kReceiveBytes);
        ssize_t n = ::recv(ready.fd, space.data(), space.size(), MSG_DONTWAIT);
        if (n <= 0) return false;
        buffer_.commit(static_cast<std::size_t>(n));
        return true;
    }

    // As much of the answer as the socket takes now.
    std::size_t SendWithoutWaiting() {
        iovec parts[2] = {{out_.head.data(), out_.head.size()}, {out_.body.data(), out_.body.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = out_.body.empty() ? 1 : 2;
        ssize_t n = ::sendmsg(Fd(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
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
    // The socket while a worker waits on it out of the reactor, -1 otherwise.
    int detached_ = -1;
    tcp protocol_ = tcp::v4();
    // The deadline in steady-clock ticks, kNoDeadline for none.
    std::atomic<Clock::rep> deadline_{kNoDeadline};
    bool watching_ = false;  // the io thread's
    bool served_ = false;    // an answer was made on this connection
    // A read of a request head is pending with nothing of it received yet.
    std::atomic<bool> waitingHeader_{false};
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
