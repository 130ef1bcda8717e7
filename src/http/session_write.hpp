#pragma once

// The session's writes: an answer, its file's pieces, a "100 Continue", and
// what follows each. Included by the sessions' files alone.

#include <algorithm>
#include <array>
#include <boost/asio/write.hpp>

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
    if constexpr (!Derived::kTls) {
        // An answer that the socket takes whole is done here, with no
        // completion sent round the io loop (which would look at the reactor
        // once more). A file's pieces go through the loop, one at a time.
        if (!out_.file) {
            beast::error_code ec;
            std::size_t sent = derived().stream().SendNow(bytes, ec);
            if (ec) return OnWrite(ec, 0);
            if (sent == bytes[0].size() + bytes[1].size()) return OnWrite(ec, sent);
            for (net::const_buffer& b : bytes) {
                const std::size_t here = std::min(sent, b.size());
                b += here;
                sent -= here;
            }
        }
    }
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
