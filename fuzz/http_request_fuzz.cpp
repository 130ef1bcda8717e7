// The HTTP request parser as a connection drives it: the head (under the
// header limit), the route's body limit taken from the head, the body framing
// (a length or chunks) into the spool, and the requests pipelined behind it.
// Each request then goes where the server sends it: the context (target,
// query, forms, multipart), a router with guarded and open routes and the
// global middlewares that read the body, and the response head.
//
// Input: one byte that sets how the bytes arrive (the size of each read),
// then the bytes of the connection.
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "http/body_depth.hpp"
#include "http/cors.hpp"
#include "http/multipart.hpp"
#include "http/request_parser.hpp"
#include "http/response_head.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

namespace {

void ReadEverything(http::Context& c) {
    c.Query("name");
    c.GetQuery("a");
    c.ClientIP();
    c.Param("id");
    c.Param("filepath");
    // Handlers answer a malformed form with the reader's 400.
    try {
        c.FormValue("name");
        c.PostForm("parammaps");
        if (c.Header("Content-Type").find("multipart") != std::string::npos) {
            for (const auto& [field, files] : c.Multipart().Files) {
                for (const auto& f : files) f.Bytes();
            }
        }
    } catch (const http::HttpError&) {
    }
}

const http::Router& FuzzRouter() {
    static http::Router* router = [] {
        auto* r = new http::Router();
        r->SetMode("test");
        r->Use(http::Cors());
        r->Use(http::BodyDepth());
        auto echo = [](http::Context& c) {
            ReadEverything(c);
            c.SetHeader("X-Echo", c.Header("X-Echo"));
            c.String(200, c.Path());
        };
        r->GET("/", echo);
        r->POST("/login", echo);
        r->GET("/static/*filepath", echo);
        r->Root().HandleOnIoThread("GET", "/file/:id", echo);
        auto guarded = r->Group("/authdata");
        guarded.UseGuard([](http::Context& c) {
            if (c.Header("token").empty()) {
                c.String(200, "refused");
                c.Abort();
                return;
            }
            c.Next();
        });
        guarded.POST("/GetDataByName", echo);
        guarded.POST("/upload/:id", echo);
        guarded.GET("/list/", echo);
        return r;
    }();
    return *router;
}

// A response head ends at its one empty line: no value smuggles a line break into it.
void CheckHead(const std::string& head) {
    auto end = head.find("\r\n\r\n");
    if (end == std::string::npos || end + 4 != head.size()) std::abort();
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) std::abort();
        if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) std::abort();
    }
}

void Serve(http::RequestParser& parser) {
    unsigned version = parser.Version();
    bool keepAlive = parser.keep_alive();
    bool head = parser.IsHead();
    http::Outgoing out;
    http::Reply reply;
    try {
        http::Context context(std::move(parser.request()));
        const http::Router& router = FuzzRouter();
        router.Prepare(context);
        router.Run(context);
        reply = std::move(context.reply());
    } catch (const http::HttpError& e) {
        reply = http::Reply{};
        reply.status = e.Status();
        reply.body = e.what();
    }
    try {
        http::BuildResponse(reply, version, keepAlive, head, out);
    } catch (const std::exception&) {
        // The session answers 500 for a reply that cannot be sent.
        http::RefusalResponse(500, "", out);
    }
    CheckHead(out.head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::size_t step = data[0] == 0 ? SIZE_MAX : data[0];
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const http::Router& router = FuzzRouter();

    boost::beast::flat_buffer buffer;
    std::size_t fed = 0;
    auto more = [&] {
        if (fed == input.size()) return false;
        std::size_t n = std::min(step, input.size() - fed);
        auto room = buffer.prepare(n);
        std::memcpy(room.data(), input.data() + fed, n);
        buffer.commit(n);
        fed += n;
        return true;
    };

    for (int requests = 0; requests < 8; ++requests) {
        http::RequestParser parser;
        parser.header_limit(static_cast<std::uint32_t>(http::kMaxHeaderBytes));
        parser.body_limit(http::kMaxBodyBytes);
        boost::beast::error_code ec;
        bool limited = false;
        for (;;) {
            if (parser.is_header_done() && !limited) {
                // As the session does once the head is in.
                limited = true;
                parser.eager(true);
                if (!parser.is_done()) {
                    std::uint64_t limit = router.BodyLimit(parser.request());
                    auto length = parser.content_length();
                    if (length && *length > limit) return 0;  // refused with 413, closed
                    parser.LimitBody(limit);
                }
            }
            if (parser.is_done()) break;
            if (buffer.size() > 0) {
                std::size_t used = parser.put(buffer.data(), ec);
                buffer.consume(used);
                if (ec == boost::beast::http::error::need_more) {
                    ec = {};
                    if (!more()) {
                        parser.put_eof(ec);
                        if (ec || !parser.is_done()) return 0;
                    }
                    continue;
                }
                if (ec) return 0;  // refused (400, 413, 431) or closed
                if (used == 0 && !parser.is_done() && !more()) {
                    parser.put_eof(ec);
                    if (ec || !parser.is_done()) return 0;
                }
                continue;
            }
            if (!more()) {
                if (!parser.got_some()) return 0;
                parser.put_eof(ec);
                if (ec || !parser.is_done()) return 0;
            }
        }
        Serve(parser);
        if (!parser.keep_alive()) return 0;
    }
    return 0;
}
