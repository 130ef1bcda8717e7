#pragma once

// The session's writes: an answer, its file's pieces, a "100 Continue", and
// what follows each. Included by the sessions' files alone.

#include <boost/asio/write.hpp>
#include <array>

#include "http/session_impl.hpp"

namespace http::session {

// The interim answer that a client waiting with its body is sent first.
template <class Derived>
void Session<Derived>::WriteContinue() {
    out_.Reset();
    out_.head = "HTTP/1.1 100 Continue\r\n\r\n";
    continuing_ = true;
    Write();
}

// The answer: one deadline for the whole of it, its file's pieces included.
template <class Derived>
void Session<Derived>::Write() {
    Expire(Options().writeTimeout);
    if (out_.file && !out_.file->Next(out_.body, kFilePieceBytes)) return derived().Close();
    WriteOut();
}

template <class Derived>
void Session<Derived>::WriteOut() {
    std::array<net::const_buffer, 2> bytes{net::buffer(out_.head), net::buffer(out_.body)};
    net::async_write(derived().stream(), bytes,
                     beast::bind_front_handler(&Session::OnWrite, derived().shared_from_this()));
}

template <class Derived>
void Session<Derived>::OnWrite(beast::error_code ec, std::size_t) {
    if (ec) {
        out_.Sent();
        return Fail(ec, "write");
    }
    if (out_.file && out_.file->Left() > 0) {
        out_.head.clear();
        if (!out_.file->Next(out_.body, kFilePieceBytes)) return derived().Close();
        return WriteOut();
    }
    out_.Sent();
    if (std::exchange(continuing_, false)) return ReadBody();
    if (out_.linger) return derived().Linger();
    if (out_.close) return derived().Close();
    if (skipLeft_ > 0) return SkipBody();
    ReadHeader();
}

}  // namespace http::session
