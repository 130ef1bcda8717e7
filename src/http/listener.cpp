#include "http/listener.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.hpp"
#include "http/session.hpp"

namespace http {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

bool AcceptNeedsBackoff(const boost::system::error_code& ec) {
    namespace errc = boost::system::errc;
    return ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
           ec == errc::no_buffer_space || ec == errc::not_enough_memory;
}

Listener::Listener(const Router& router, const ServerOptions& options,
                   const std::vector<std::unique_ptr<net::io_context>>& contexts, WorkInFlight& inFlight)
    : router_(router), options_(options), inFlight_(inFlight), contexts_(contexts), acceptor_(*contexts.front()), backoff_(*contexts.front()) {}

namespace {

// A file the process cannot read, by its own words rather than OpenSSL's.
void Readable(const char* what, const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw core::Error(std::string(what) + " " + path + ": " + std::strerror(errno));
    ::close(fd);
}

// What to do about a key OpenSSL refused, by its reason.
std::string KeyAdvice(const std::string& reason) {
    if (reason.find("mismatch") != std::string::npos) {
        return " (it is not the key of the certificate: set KeyPath to the key the certificate was made with)";
    }
    if (reason.find("decrypt") != std::string::npos || reason.find("pass") != std::string::npos) {
        return " (a key under a pass-phrase cannot be used: write it without one, openssl pkey -in KEY -out NEWKEY)";
    }
    return " (KeyPath must name a PEM private key)";
}

}  // namespace

void Listener::LoadCertificate() {
    Readable("certificate", options_.certFile);
    Readable("private key", options_.keyFile);
    tls_.emplace(ssl::context::tls_server);
    tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
    // A key under a pass-phrase would make OpenSSL ask on the console: it is refused instead.
    tls_->set_password_callback([](std::size_t, ssl::context::password_purpose) { return std::string(); });
    try {
        tls_->use_certificate_chain_file(options_.certFile);
    } catch (const boost::system::system_error& e) {
        tls_.reset();
        throw core::Error("certificate " + options_.certFile + ": " + e.code().message());
    }
    try {
        tls_->use_private_key_file(options_.keyFile, ssl::context::pem);
    } catch (const boost::system::system_error& e) {
        tls_.reset();
        throw core::Error("private key " + options_.keyFile + ": " + e.code().message() + KeyAdvice(e.code().message()));
    }
}

void Listener::Listen() {
    if (options_.tls) LoadCertificate();
    try {
        auto open = [&](const tcp::endpoint& ep) {
            acceptor_.open(ep.protocol());
            acceptor_.set_option(net::socket_base::reuse_address(true));
            if (ep.address().is_v6()) acceptor_.set_option(net::ip::v6_only(false));
            acceptor_.bind(ep);
            acceptor_.listen(net::socket_base::max_listen_connections);
            // For AcceptWaiting: an accept with nothing waiting returns at once.
            acceptor_.non_blocking(true);
        };
        if (options_.host.empty()) {
            // Every interface: dual-stack where the host has IPv6, else IPv4.
            try {
                open(tcp::endpoint(tcp::v6(), options_.port));
            } catch (const boost::system::system_error& e) {
                if (e.code() == boost::system::errc::address_in_use) throw;
                boost::system::error_code ignore;
                acceptor_.close(ignore);
                open(tcp::endpoint(tcp::v4(), options_.port));
            }
        } else {
            open(tcp::endpoint(net::ip::make_address(options_.host), options_.port));
        }
    } catch (const boost::system::system_error& e) {
        boost::system::error_code ignore;
        acceptor_.close(ignore);
        std::string host = options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
        throw core::Error("listen tcp " + host + ":" + std::to_string(options_.port) + ": " + e.code().message());
    }
}

unsigned short Listener::Port() const {
    boost::system::error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void Listener::Accept() {
    net::io_context& target = *contexts_[next_++ % contexts_.size()];
    try {
        acceptor_.async_accept(target.get_executor(), [this](boost::system::error_code ec, IoSocket socket) {
            if (!ec && !Hand(std::move(socket))) return AcceptLater();
            if (!acceptor_.is_open()) return;
            if (AcceptNeedsBackoff(ec)) return AcceptLater();
            if (!ec && !AcceptWaiting()) return AcceptLater();
            Accept();
        });
    } catch (const std::exception&) {
        // An io context sets up its reactor at its first socket, which takes descriptors too.
        AcceptLater();
    }
}

bool Listener::Hand(IoSocket&& socket) {
    try {
        if (tls_) {
            StartTlsSession(router_, options_, inFlight_, std::move(socket), *tls_);
        } else {
            StartSession(router_, options_, inFlight_, std::move(socket));
        }
        return true;
    } catch (const std::exception&) {
        // This connection could not be set up (out of memory or descriptors): it is closed.
        return false;
    }
}

// One accept a turn of the first io thread left a burst of new connections
// each waiting for a turn of that busy thread: those already waiting in the
// listen queue are taken now, up to a batch.
bool Listener::AcceptWaiting() {
    boost::system::error_code ec;
    try {
        for (int i = 0; i < kAcceptBatch && acceptor_.is_open(); ++i) {
            IoSocket socket(*contexts_[next_ % contexts_.size()]);
            acceptor_.accept(socket, ec);
            if (ec) break;
            ++next_;
            if (!Hand(std::move(socket))) return false;
        }
    } catch (const std::exception&) {
        // The socket's io context could not set up its reactor (see Accept).
        return false;
    }
    return !AcceptNeedsBackoff(ec);
}

void Listener::AcceptLater() {
    backoff_.expires_after(kAcceptBackoff);
    backoff_.async_wait([this](boost::system::error_code ec) {
        if (!ec && acceptor_.is_open()) Accept();
    });
}

void Listener::Close() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    backoff_.cancel();
}

}  // namespace http
