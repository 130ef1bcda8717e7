/*
 * Splits a host setting into name and port and fills the connection settings with them and the
 * login. Parts left out keep the struct's defaults, and a malformed port or bracket throws.
 */
#include "db/connect_settings.hpp"

#include <charconv>
#include <utility>

#include "core/error.hpp"

namespace db {

ConnectSettings ConnectSettings::FromHost(std::string_view host, std::string user, std::string password,
                                          std::string database) {
    ConnectSettings s;
    s.user = std::move(user);
    s.password = std::move(password);
    s.database = std::move(database);
    std::string_view name = host;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) throw core::Error("database Host: missing ']' in \"" + std::string(host) + "\"");
        // For "[::1]:3307", close is 4: the name is "::1" and the rest ":3307".
        name = host.substr(1, close - 1);
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') throw core::Error("database Host: unexpected text after ']' in \"" + std::string(host) + "\"");
            port = rest.substr(1);
        }
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    // An empty name keeps the default host, so ":3307" changes the port alone.
    if (!name.empty()) s.host = std::string(name);
    // A trailing colon with no digits, as in "db:", enters here to be refused instead of silently
    // taking the default port.
    if (!port.empty() || host.ends_with(':')) {
        unsigned p = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
        if (ec != std::errc{} || end != port.data() + port.size() || p == 0 || p > 65535) {
            throw core::Error("database Host: invalid port \"" + std::string(port) + "\"");
        }
        s.port = p;
    }
    return s;
}

}  // namespace db
