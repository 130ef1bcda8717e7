#pragma once

// The session's reads: a request's head and body, and a refused body read
// past. Included by the sessions' files alone.

#include <boost/beast/http/read.hpp>
#include <algorithm>

#include "http/head_admission.hpp"
#include "http/session_impl.hpp"

namespace http::session {

template <class Derived>
void Session<Derived>::ReadHeader() {
    // Nothing kept between requests: an idle connection holds no buffer
    // (many thousands of them may wait at once).
    if (buffer_.size() == 0 && buffer_.capacity() > 0) buffer_.shrink_to_fit();
    // A stopping server reads no further request on a connection that had its answers.
    if (served_ && buffer_.size() == 0 && site_->inFlight.Closing()) return CloseSocket();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    parser_->body_limit(kMaxBodyBytes);
    waitingHeader_ = buffer_.size() == 0;
    readingHead_ = true;
    Expire(Options().readTimeout);
    ReadSome();
}

template <class Derived>
void Session<Derived>::OnHeader() {
    waitingHeader_ = false;
    if (!parser_->is_done()) {
        if (!LimitBodyToRoute(*parser_, site_->router)) return Refuse(413, "413 Request Entity Too Large");
        // The head is judged alone only to spare reading a body that would be
        // refused: a body already here in whole is read, and the route's
        // guards judge the request once, in its chain.
        if (!BodyHere() && RefusedFromHead()) return;
        if (parser_->ExpectsContinue()) return WriteContinue();
    }
    ReadBody();
}

template <class Derived>
void Session<Derived>::ReadBody() {
    if (parser_->is_done()) return OnRequest();
    readingHead_ = false;
    Expire(Options().readTimeout);
    // What of the body came with the head is parsed here, as the read would
    // first do, but with no completion sent round the io loop; a body that
    // needs more bytes reads them.
    if (buffer_.size() > 0) {
        beast::error_code ec;
        const std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec != bhttp::error::need_more) return OnSome(ec, used);
    }
    ReadSome();
}

// One read for the head and the body alike, until the part read is whole,
// under the one time-out set at its start (as async_read_header and
// async_read do, which would each compile a chain of operations of their
// own over the stream).
template <class Derived>
void Session<Derived>::ReadSome() {
    bhttp::async_read_some(derived().stream(), buffer_, *parser_,
                           beast::bind_front_handler(&Session::OnSome, derived().shared_from_this()));
}

template <class Derived>
void Session<Derived>::OnSome(beast::error_code ec, std::size_t) {
    if (ec) {
        waitingHeader_ = false;
        return Fail(ec, "read");
    }
    if (readingHead_) return parser_->is_header_done() ? OnHeader() : ReadSome();
    if (!parser_->is_done()) return ReadSome();
    OnRequest();
}

// The rest of a refused request's body, read and dropped, then the next request.
template <class Derived>
void Session<Derived>::SkipBody() {
    Expire(Options().readTimeout);
    drain_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(skipLeft_, kDrainPieceBytes)));
    derived().stream().async_read_some(
        net::buffer(drain_), [self = derived().shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return self->Close();
            self->skipLeft_ -= std::min<std::uint64_t>(n, self->skipLeft_);
            if (self->skipLeft_ > 0) return self->SkipBody();
            std::vector<char>().swap(self->drain_);
            self->ReadHeader();
        });
}

}  // namespace http::session
