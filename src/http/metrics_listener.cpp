/*
 * Prepares a small listener for the metrics page: one function builds the router that serves it,
 * the other turns an address into server options. The address is checked piece by piece, and the
 * options are filled only once host and port have both passed.
 */
#include "http/metrics_listener.hpp"

#include <charconv>

#include <boost/asio/ip/address.hpp>

#include "core/error.hpp"
#include "core/metrics.hpp"

namespace http {

std::unique_ptr<Router> MetricsRouter() {
    auto r = std::make_unique<Router>();
    r->SetMode("release");
    // The page is made from atomics and one short lock: it never waits.
    // HEAD as GET: the same head, the body left out by the connection.
    for (const char* method : {"GET", "HEAD"}) {
        r->Root().HandleOnIoThread(method, "/metrics", [](Context& c) {
            c.Data(200, "text/plain; version=0.0.4; charset=utf-8", metrics::Exposition());
        });
    }
    return r;
}

ServerOptions MetricsListenOptions(const std::string& address) {
    // The last colon is the split, since an IPv6 host has colons of its own: "[::1]:9464" gives
    // "[::1]" and "9464", and the brackets come off below.
    auto colon = address.rfind(':');
    if (colon == std::string::npos) throw core::Error("\"" + address + "\" is not host:port");
    std::string host = address.substr(0, colon);
    std::string port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    boost::system::error_code bad;
    // The comma runs make_address only to set bad, which is then the condition.
    if (!host.empty() && (boost::asio::ip::make_address(host, bad), bad)) {
        throw core::Error("\"" + address + "\": \"" + host +
                          "\" is not an IP address; write one (127.0.0.1:9464, [::1]:9464) or only :9464 for every interface");
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Parsing must use up the whole text: "94x" yields 94 but stops early, so it is refused.
    if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
        throw core::Error("\"" + address + "\" has no port from 1 to 65535");
    }
    ServerOptions options;
    options.host = host;
    options.port = static_cast<unsigned short>(value);
    options.ioThreads = 1;
    options.countRequests = false;
    options.readTimeout = std::chrono::seconds(10);
    options.writeTimeout = std::chrono::seconds(10);
    return options;
}

}  // namespace http
