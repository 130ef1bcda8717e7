#pragma once

// The session's answering: a request routed, run where its route places it
// (this io thread, a coroutine on it, the blocking pool), and its answer
// made; refusals; the end of a stopping server's connections. Included by
// the file of each session that compiles the rest of its template.

#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include <algorithm>
#include <utility>

#include "core/deadline.hpp"
#include "core/metrics.hpp"
#include "http/db_sockets.hpp"
#include "http/head_admission.hpp"
#include "http/request_fiber.hpp"
#include "http/session_impl.hpp"
#include "http/worker_pool.hpp"

namespace http::session {

template <class Derived>
void Session<Derived>::Start(const Site& site) {
    site_.emplace(site);
    site_->inFlight.Opened(this);
    remote_ = PeerAddress(Lowest().socket());
    beast::error_code ec;
    Lowest().socket().set_option(tcp::no_delay(true), ec);
    // The server began to stop before this connection's start: it is asked as the others were.
    if (site_->inFlight.Closing()) Drain();
    derived().Begin();
}

template <class Derived>
bool Session<Derived>::BodyHere() const {
    auto length = parser_->content_length();
    return length && buffer_.size() >= *length;
}

template <class Derived>
bool Session<Derived>::RefusedFromHead() {
    Job job;
    job.context = RefusedHead(parser_->request(), site_->router, remote_, Derived::kTls);
    if (!job.context) return false;
    auto length = parser_->content_length();
    const bool bodyHere = BodyHere();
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

template <class Derived>
auto Session<Derived>::TakeRequest() -> std::optional<Job> {
    Job job;
    Request request = std::move(parser_->request());
    request.remoteAddr = remote_;
    request.tls = Derived::kTls;
    job.version = parser_->Version();
    job.keepAlive = parser_->keep_alive();
    job.head = parser_->IsHead();
    job.bodyBytes = request.body.Size();
    parser_.reset();
    auto started = Clock::now();
    try {
        job.context = std::make_shared<Context>(std::move(request));
        job.place = site_->router.Prepare(*job.context);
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

template <class Derived>
void Session<Derived>::OnRequest() {
    NoExpiry();
    std::optional<Job> job = TakeRequest();
    if (!job) return Write();
    switch (job->place) {
        case Placement::kIoThread:
            RespondApart(*job);
            return Write();
        case Placement::kCoroutine:
            return RunAsCoroutine(std::move(*job));
        default:
            return RunOnPool(std::move(*job));
    }
}

template <class Derived>
void Session<Derived>::RunAsCoroutine(Job job) {
    std::stop_source hangup;
    WatchHangup(hangup);
    RunAsFiber(
        derived().stream().get_executor(),
        [self = derived().shared_from_this(), job = std::move(job)]() mutable { self->Respond(job); },
        [self = derived().shared_from_this()] {
            self->EndHangupWatch();
            self->Write();
        },
        hangup.get_token());
}

template <class Derived>
void Session<Derived>::WatchHangup(std::stop_source hangup) {
    if (buffer_.size() > 0) return;
    if (!sockets_) {
        sockets_ = &net::use_service<DbSockets>(derived().stream().get_executor().context());
        peer_ = sockets_->NewPeer();
    }
    watchingHangup_ = sockets_->WatchPeer(Lowest().socket().native_handle(), peer_,
                                        [self = derived().shared_from_this(), hangup]() mutable {
        if (!std::exchange(self->watchingHangup_, false)) return;
        // Its end, or a pipelined request before it: that one is answered.
        char byte;
        const ssize_t n = ::recv(self->Lowest().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) hangup.request_stop();
    });
}

template <class Derived>
void Session<Derived>::EndHangupWatch() {
    if (!std::exchange(watchingHangup_, false)) return;
    sockets_->EndPeerWatch(Lowest().socket().native_handle());
}

template <class Derived>
void Session<Derived>::RunOnPool(Job job) {
    WorkInFlight& inFlight = site_->inFlight;
    inFlight.Enter();
    try {
        WorkerPool& pool = WorkerPool::Of(job.place);
        pool.Post([self = derived().shared_from_this(), job = std::move(job), &inFlight]() mutable {
            self->RespondApart(job);
            auto ex = self->stream().get_executor();
            net::post(ex, [self = std::move(self)] { self->Write(); });
            inFlight.Leave();
        });
    } catch (...) {
        inFlight.Leave();
        throw;
    }
}

template <class Derived>
void Session<Derived>::RespondApart(Job& job) {
    core::Deadline deadline;
    core::DeadlineScope scope(&deadline);
    Respond(job);
}

template <class Derived>
void Session<Derived>::Respond(Job& job) {
    Reply reply;
    try {
        site_->router.Run(*job.context);
        reply = std::move(job.context->reply());
    } catch (...) {
        reply = Reply{};
        reply.status = 500;
    }
    if (Options().countRequests) {
        metrics::CountRequest(site_->router.MetricsSlot(*job.context), reply.status, reply.code,
                              Clock::now() - job.started);
        metrics::InFlight.fetch_sub(1, std::memory_order_relaxed);
    }
    // The context (and the temporary files of its form) is gone before the reply leaves.
    job.context.reset();
    served_ = true;
    // A stopping server answers, then closes: the client knows not to send more here.
    if (site_->inFlight.Closing()) job.keepAlive = false;
    try {
        BuildResponse(reply, job.version, job.keepAlive, job.head, out_);
    } catch (...) {
        RefusalResponse(500, "", out_);
    }
    // A large body leaves free memory that the allocator would keep.
    if (job.bodyBytes > kOpenBodyBytes) malloc_trim(0);
}

template <class Derived>
void Session<Derived>::Count(Job& job, Clock::time_point started) {
    if (!Options().countRequests) return;
    job.started = started;
    metrics::InFlight.fetch_add(1, std::memory_order_relaxed);
}

template <class Derived>
void Session<Derived>::Refuse(unsigned status, std::string_view text) {
    RefusalResponse(status, text, out_);
    Write();
}

template <class Derived>
void Session<Derived>::OnDrain() {
    if (!waitingHeader_ || buffer_.size() != 0) return;
    int pending = 0;
    if (::ioctl(Lowest().socket().native_handle(), FIONREAD, &pending) == 0 && pending > 0) return;
    CloseSocket();
}

template <class Derived>
void Session<Derived>::Fail(beast::error_code ec, std::string_view step) {
    if (step == "read") {
        // Counted with the requests that match no route; the connection ends after it.
        auto Refuse = [this](unsigned status, std::string_view text) {
            if (Options().countRequests) metrics::CountRequest(metrics::UnmatchedSlot(""), static_cast<int>(status), 0, {});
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
    derived().Close();
}

}  // namespace http::session
