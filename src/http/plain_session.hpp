#pragma once

// The connection without TLS: the session's template over a TCP stream.
// Included by the plain session's files alone.

#include "http/session_impl.hpp"

namespace http::session {

// A connection without TLS: it begins with its first request, and a refused
// client's bytes can be read past after its answer.
class PlainSession final : public Session<PlainSession>, public std::enable_shared_from_this<PlainSession> {
public:
    static constexpr bool kTls = false;

    explicit PlainSession(IoSocket&& socket) : stream_(std::move(socket)) {}

    ClientStream& stream() { return stream_; }

private:
    friend class Session<PlainSession>;

    void Begin() { ReadHeader(); }
    // After a refusal: stop sending, read and drop what the client still
    // sends for a moment, so that it gets the answer instead of a reset.
    void Linger();
    void DrainOnce();
    void Close();

    ClientStream stream_;
};

}  // namespace http::session
