#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace db {

struct ConnectSettings {
    std::string host = "127.0.0.1";
    unsigned port = 3306;
    std::string user;
    std::string password;
    std::string database;
    std::chrono::seconds connectTimeout{10};
    // Limits on one network read or write; 0 leaves the client's default.
    std::chrono::seconds readTimeout{0};
    std::chrono::seconds writeTimeout{0};
    // The longest one statement may run before it is killed on the server;
    // 0 takes the read time-out.
    std::chrono::milliseconds statementTimeout{0};
    // How long a statement may run on once its request's client went before
    // it is killed: one that ends sooner costs less than the kill's own
    // connection and the reconnect of the connection a kill leaves broken.
    std::chrono::milliseconds clientGoneGrace{100};

    // From the database setting Host: "host", "host:port" or "[v6]:port".
    // Throws core::Error on a malformed port.
    static ConnectSettings FromHost(std::string_view host, std::string user, std::string password,
                                    std::string database);
};

}  // namespace db
