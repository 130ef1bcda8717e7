#include "http/server.hpp"

#include <strings.h>
#include <unistd.h>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "http/request_parser.hpp"
#include "http/worker_pool.hpp"

namespace http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

// Each io thread runs an io_context of its own, so a connection's handlers
// never run on two threads at once: the context is the connection's strand
// (an implicit one), and no lock or timer queue is shared between io threads.
using Executor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, Executor>;
using TcpStream = beast::basic_stream<tcp, Executor, beast::unlimited_rate_policy>;
using TlsStream = beast::ssl_stream<TcpStream>;

// Small files go out in one write; larger ones stream from the descriptor.
constexpr std::uint64_t kInlineFileBytes = 64 * 1024;

using StringResponse = bhttp::response<bhttp::string_body>;
using FileResponse = bhttp::response<bhttp::file_body>;
using EmptyResponse = bhttp::response<bhttp::empty_body>;

// A response ready to go: the head as bytes and the body, or (large files) a
// Beast message that streams from the descriptor. Each connection has one,
// used for one response at a time; its buffers keep their room between
// responses up to a limit.
struct Outgoing {
    std::string head;
    std::string body;
    std::optional<FileResponse> file;
    bool close = false;
    bool linger = false;  // a refused request: drain what the client still sends

    void Reset() {
        head.clear();
        body.clear();
        file.reset();
        close = false;
        linger = false;
    }

    // Once written: the file closed, large buffers given back.
    void Sent() {
        file.reset();
        if (body.capacity() > kInlineFileBytes) std::string().swap(body);
        if (head.capacity() > kInlineFileBytes) std::string().swap(head);
    }
};

// "Mon, 02 Jan 2006 15:04:05 GMT", made once per second per thread.
const std::string& DateHeader() {
    thread_local std::time_t last = 0;
    thread_local std::string text;
    std::time_t now = std::time(nullptr);
    if (now != last) {
        std::tm gmt{};
        gmtime_r(&now, &gmt);
        char buf[64];
        std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
        text = buf;
        last = now;
    }
    return text;
}

bool ControlByte(unsigned char c) { return c < 0x20 && c != '\t'; }

// Whether some byte is below 0x20 (tabs included), eight bytes at a time.
bool AnyBelowBlank(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + i, 8);
        if ((x - kOnes * 0x20) & ~x & kHigh) return true;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) < 0x20) return true;
    }
    return false;
}

// Appends `value` without its control bytes (tabs stay), a run at a time.
void AppendClean(std::string& out, std::string_view value) {
    if (!AnyBelowBlank(value)) {
        out.append(value.data(), value.size());
        return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (ControlByte(static_cast<unsigned char>(value[i]))) {
            out.append(value.data() + start, i - start);
            start = i + 1;
        }
    }
    out.append(value.data() + start, value.size() - start);
}

// Header values never carry line breaks or other control bytes into the response.
std::string CleanHeaderValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    AppendClean(out, value);
    return out;
}

template <class Message>
void FillHead(Message& m, const Reply& reply, unsigned version, bool keepAlive) {
    m.result(static_cast<unsigned>(reply.status));
    m.version(version);
    m.set(bhttp::field::date, DateHeader());
    if (!reply.contentType.empty()) m.set(bhttp::field::content_type, CleanHeaderValue(reply.contentType));
    for (const auto& [name, value] : reply.headers) m.set(CleanHeaderValue(name), CleanHeaderValue(value));
    m.keep_alive(keepAlive);
}

// The head as Beast's serializer writes it: status line, fields in order, blank line.
std::string SerializeHead(const bhttp::response_header<>& h) {
    std::string out;
    out.reserve(256);
    unsigned version = h.version();
    unsigned code = h.result_int();
    out += "HTTP/";
    out += static_cast<char>('0' + version / 10);
    out += '.';
    out += static_cast<char>('0' + version % 10);
    out += ' ';
    out += static_cast<char>('0' + code / 100);
    out += static_cast<char>('0' + (code / 10) % 10);
    out += static_cast<char>('0' + code % 10);
    out += ' ';
    auto reason = h.reason();
    out.append(reason.data(), reason.size());
    out += "\r\n";
    for (const auto& f : h) {
        auto name = f.name_string();
        auto value = f.value();
        out.append(name.data(), name.size());
        out += ": ";
        out.append(value.data(), value.size());
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

// A header value as the fields above store it: control bytes dropped, then
// blanks and tabs trimmed at both ends.
void AppendFieldValue(std::string& out, std::string_view value) {
    auto dropped = [](unsigned char c) { return c < 0x20 || c == ' '; };  // at the ends
    std::size_t b = 0;
    std::size_t e = value.size();
    while (b < e && dropped(static_cast<unsigned char>(value[b]))) ++b;
    while (e > b && dropped(static_cast<unsigned char>(value[e - 1]))) --e;
    AppendClean(out, value.substr(b, e - b));
}

bool NamedAs(std::string_view name, std::string_view fixed) {
    return name.size() == fixed.size() && strncasecmp(name.data(), fixed.data(), name.size()) == 0;
}

// The handler's own headers need none of the fields' merging rules: plain
// names, none twice, none of the fields the server sets itself.
bool PlainHeaders(const Reply& reply) {
    constexpr std::size_t kLongest = 60000;  // the fields refuse 64 KiB
    if (reply.contentType.size() > kLongest) return false;
    for (std::size_t i = 0; i < reply.headers.size(); ++i) {
        const auto& [name, value] = reply.headers[i];
        if (name.empty() || name.size() > kLongest || value.size() > kLongest) return false;
        for (unsigned char c : name) {
            if (c < 0x20) return false;
        }
        for (std::string_view fixed : {"Date", "Content-Type", "Connection", "Content-Length", "Transfer-Encoding"}) {
            if (NamedAs(name, fixed)) return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (NamedAs(name, reply.headers[j].first)) return false;
        }
    }
    return true;
}

// The head that FillHead, keep_alive and the content length give through the
// fields, written straight from the reply; false when the reply needs the
// fields' own rules (then they make it).
bool DirectHead(const Reply& reply, unsigned version, bool keepAlive, std::uint64_t length, std::string& out) {
    if (reply.status < 100 || reply.status > 999 || version > 99 || !PlainHeaders(reply)) return false;
    auto code = static_cast<unsigned>(reply.status);
    out.clear();
    out.reserve(160 + reply.contentType.size());
    out += "HTTP/";
    out += static_cast<char>('0' + version / 10);
    out += '.';
    out += static_cast<char>('0' + version % 10);
    out += ' ';
    out += static_cast<char>('0' + code / 100);
    out += static_cast<char>('0' + (code / 10) % 10);
    out += static_cast<char>('0' + code % 10);
    out += ' ';
    auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(code));
    out.append(reason.data(), reason.size());
    out += "\r\nDate: ";
    out += DateHeader();
    out += "\r\n";
    if (!reply.contentType.empty()) {
        out += "Content-Type: ";
        AppendFieldValue(out, reply.contentType);
        out += "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        out += name;
        out += ": ";
        AppendFieldValue(out, value);
        out += "\r\n";
    }
    if (version < 11) {
        if (keepAlive) out += "Connection: keep-alive\r\n";
    } else if (!keepAlive) {
        out += "Connection: close\r\n";
    }
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    out += "Content-Length: ";
    out.append(digits, static_cast<std::size_t>(end - digits));
    out += "\r\n\r\n";
    return true;
}

bool ReadWhole(int fd, std::string& out, std::uint64_t size) {
    out.resize(size);
    std::uint64_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

void BuildResponse(Reply& reply, unsigned version, bool keepAlive, bool head, Outgoing& out) {
    out.Reset();
    out.close = !keepAlive;
    if (head) {
        std::uint64_t length = reply.file ? reply.file->size : reply.body.size();
        if (DirectHead(reply, version, keepAlive, length, out.head)) return;
        EmptyResponse m;
        FillHead(m, reply, version, keepAlive);
        m.content_length(length);
        out.head = SerializeHead(m.base());
        return;
    }
    if (reply.file && reply.file->size > kInlineFileBytes) {
        FileResponse m;
        FillHead(m, reply, version, keepAlive);
        beast::file_posix f;
        f.native_handle(std::exchange(reply.file->fd, -1));
        beast::error_code ec;
        m.body().reset(std::move(f), ec);
        if (!ec) {
            m.prepare_payload();
            out.file.emplace(std::move(m));
            return;
        }
        reply = Reply{};
        reply.status = 500;
    } else if (reply.file) {
        if (!ReadWhole(reply.file->fd, out.body, reply.file->size)) {
            out.body.clear();
            reply = Reply{};
            reply.status = 500;
        }
    } else {
        out.body = std::move(reply.body);
    }
    // The statuses without a body refuse one (the fields throw: answered 500).
    int status = reply.status;
    bool bodiless = status / 100 == 1 || status == 204 || status == 304;
    if (!(bodiless && !out.body.empty()) && DirectHead(reply, version, keepAlive, out.body.size(), out.head)) return;
    StringResponse m;
    FillHead(m, reply, version, keepAlive);
    m.body() = std::move(out.body);
    m.prepare_payload();
    out.head = SerializeHead(m.base());
    out.body = std::move(m.body());
}

void RefusalResponse(unsigned status, std::string_view text, Outgoing& out) {
    out.Reset();
    StringResponse m;
    m.result(status);
    m.version(11);
    m.set(bhttp::field::date, DateHeader());
    m.set(bhttp::field::content_type, "text/plain; charset=utf-8");
    m.set(bhttp::field::connection, "close");
    m.body() = std::string(text);
    m.prepare_payload();
    out.head = SerializeHead(m.base());
    out.body = std::move(m.body());
    out.close = true;
    out.linger = true;
}

std::string PeerAddress(const Socket& socket) {
    beast::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (ec) return {};
    auto addr = ep.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
        return addr.to_v6().to_v4().to_string();
    }
    return addr.to_string();
}

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
    static constexpr bool kTls = !std::is_same_v<Stream, TcpStream>;

public:
    template <class... Args>
    Session(const Router& router, const ServerOptions& options, Socket&& socket, Args&&... args)
        : stream_(std::move(socket), std::forward<Args>(args)...), router_(router), options_(options) {
        remote_ = PeerAddress(beast::get_lowest_layer(stream_).socket());
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ec);
    }

    void Run() { net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Start(); }); }

private:
    void Start() {
        if constexpr (kTls) {
            beast::get_lowest_layer(stream_).expires_never();
            stream_.async_handshake(ssl::stream_base::server, buffer_.data(),
                                    [self = this->shared_from_this()](beast::error_code ec, std::size_t used) {
                                        if (ec) return;
                                        self->buffer_.consume(used);
                                        self->ReadHeader();
                                    });
        } else {
            ReadHeader();
        }
    }

    void ReadTimer() { SetDeadline(options_.readTimeout); }
    void WriteTimer() { SetDeadline(options_.writeTimeout); }

    // The read and write time-outs of a plain connection: one deadline,
    // watched by a timer that is armed once and moved on lazily when it
    // fires early, instead of a timer started and cancelled around every
    // socket operation. At the deadline the socket is closed, which ends
    // the pending operation as the stream's own time-out would.
    void SetDeadline(std::chrono::seconds timeout) {
        if constexpr (kTls) {
            beast::get_lowest_layer(stream_).expires_never();
        } else {
            if (timeout.count() <= 0) return ClearDeadline();
            deadline_ = std::chrono::steady_clock::now() + timeout;
            if (!watching_) {
                watching_ = true;
                watch_.expires_at(deadline_);
                Watch();
            } else if (deadline_ < watch_.expiry()) {
                watch_.expires_at(deadline_);  // ends the later wait
                Watch();
            }
        }
    }

    void ClearDeadline() {
        if constexpr (kTls) {
            beast::get_lowest_layer(stream_).expires_never();
        } else {
            deadline_ = std::chrono::steady_clock::time_point::max();
        }
    }

    void Watch() {
        watch_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
            if (ec == net::error::operation_aborted) return;  // moved earlier, or the session is gone
            if (auto self = weak.lock()) self->OnWatch();
        });
    }

    void OnWatch() {
        if (deadline_ == std::chrono::steady_clock::time_point::max()) {
            watching_ = false;
        } else if (std::chrono::steady_clock::now() >= deadline_) {
            watching_ = false;
            beast::error_code ec;
            beast::get_lowest_layer(stream_).socket().close(ec);
        } else {
            watch_.expires_at(deadline_);
            Watch();
        }
    }

    void ReadHeader() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        parser_->body_limit(kMaxBodyBytes);
        ReadTimer();
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->OnHeader(ec);
                                 });
    }

    void OnHeader(beast::error_code ec) {
        if (ec) return ReadFailed(ec);
        if (parser_->ExpectsContinue() && !parser_->is_done()) {
            auto cont = std::make_shared<EmptyResponse>(bhttp::status::continue_, parser_->Version());
            bhttp::async_write(stream_, *cont,
                               [self = this->shared_from_this(), cont](beast::error_code wec, std::size_t) {
                                   if (wec) return self->Close();
                                   self->ReadBody();
                               });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        if (parser_->is_done()) return OnRequest();
        bhttp::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->ReadFailed(ec);
            self->OnRequest();
        });
    }

    void ReadFailed(beast::error_code ec) {
        if (ec == bhttp::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
        if (ec == bhttp::error::body_limit) return Refuse(413, "413 Request Entity Too Large");
        if (ec == boost::system::errc::io_error) return Refuse(500, "");
        if (ec.category() == make_error_code(bhttp::error::bad_target).category() && ec != bhttp::error::end_of_stream &&
            ec != bhttp::error::partial_message) {
            return Refuse(400, "400 Bad Request");
        }
        Close();
    }

    void OnRequest() {
        Request request = std::move(parser_->request());
        request.remoteAddr = remote_;
        request.tls = kTls;
        unsigned version = parser_->Version();
        bool keepAlive = parser_->keep_alive();
        bool head = parser_->IsHead();
        parser_.reset();

        ClearDeadline();
        std::shared_ptr<Context> context;
        bool onPool = true;
        try {
            context = std::make_shared<Context>(std::move(request));
            onPool = router_.Prepare(*context);
        } catch (const HttpError& e) {
            Reply reply;
            reply.status = e.Status();
            reply.contentType = std::string(kPlainText);
            reply.body = e.what();
            BuildResponse(reply, version, keepAlive, head, out_);
            return Write();
        }
        auto task = [self = this->shared_from_this(), context, version, keepAlive, head, onPool]() mutable {
            Reply reply;
            try {
                self->router_.Run(*context);
                reply = std::move(context->reply());
            } catch (...) {
                reply = Reply{};
                reply.status = 500;
            }
            // The context (and the temporary files of its form) is gone before the reply leaves.
            context.reset();
            // Nothing else touches the connection's response while its request runs.
            try {
                BuildResponse(reply, version, keepAlive, head, self->out_);
            } catch (...) {
                RefusalResponse(500, "", self->out_);
            }
            if (onPool) {
                net::post(self->stream_.get_executor(), [self] { self->Write(); });
            } else {
                self->Write();
            }
        };
        if (onPool) {
            WorkerPool::Shared().Post(std::move(task));
        } else {
            task();
        }
    }

    void Refuse(unsigned status, std::string_view text) {
        RefusalResponse(status, text, out_);
        Write();
    }

    void Write() {
        WriteTimer();
        auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); };
        if (out_.file) {
            bhttp::async_write(stream_, *out_.file, std::move(done));
        } else {
            std::array<net::const_buffer, 2> bytes{net::buffer(out_.head), net::buffer(out_.body)};
            net::async_write(stream_, bytes, std::move(done));
        }
    }

    void OnWrite(beast::error_code ec) {
        out_.Sent();
        if (ec) return Close();
        if (out_.linger) return Linger();
        if (out_.close) return Close();
        ReadHeader();
    }

    // After a refusal: stop sending, read and drop what the client still
    // sends for a moment, so that it gets the answer instead of a reset.
    void Linger() {
        if constexpr (kTls) {
            Close();
        } else {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            ClearDeadline();
            stream_.expires_after(std::chrono::seconds(1));
            DrainOnce();
        }
    }

    void DrainOnce() {
        if constexpr (!kTls) {
            drain_.resize(64 * 1024);
            stream_.async_read_some(net::buffer(drain_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->Close();
                self->DrainOnce();
            });
        }
    }

    void Close() {
        if constexpr (kTls) {
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code ec;
                beast::get_lowest_layer(self->stream_).socket().close(ec);
            });
        } else {
            ClearDeadline();
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            stream_.socket().close(ec);
        }
    }

    using Timer = net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor>;

    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    const Router& router_;
    const ServerOptions& options_;
    std::string remote_;
    std::vector<char> drain_;
    Outgoing out_;
    Timer watch_{stream_.get_executor()};
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool watching_ = false;
};

}  // namespace

struct Server::Impl {
    Impl(const Router& r, ServerOptions o)
        : router(r), options(std::move(o)), contexts(MakeContexts(options.ioThreads)), acceptor(*contexts.front()) {}

    static std::vector<std::unique_ptr<net::io_context>> MakeContexts(std::size_t n) {
        if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::unique_ptr<net::io_context>> out;
        out.reserve(n);
        // One thread per context: the hint lets Asio keep its queues thread-private.
        for (std::size_t i = 0; i < n; ++i) out.push_back(std::make_unique<net::io_context>(1));
        return out;
    }

    // Connections are handed to the io contexts in turn.
    void Accept() {
        net::io_context& target = *contexts[next++ % contexts.size()];
        acceptor.async_accept(target.get_executor(), [this](beast::error_code ec, Socket socket) {
            if (!ec) {
                if (tls) {
                    std::make_shared<Session<TlsStream>>(router, options, std::move(socket), *tls)->Run();
                } else {
                    std::make_shared<Session<TcpStream>>(router, options, std::move(socket))->Run();
                }
            }
            if (acceptor.is_open()) Accept();
        });
    }

    // An exception out of a completion handler ends that connection, never an io thread.
    static void Run(net::io_context& ioc) {
        for (;;) {
            try {
                ioc.run();
                return;
            } catch (const std::exception&) {
            }
        }
    }

    const Router& router;
    ServerOptions options;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::size_t next = 0;
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor;
};

Server::Server(const Router& router, ServerOptions options) : impl_(std::make_unique<Impl>(router, std::move(options))) {}

Server::~Server() { Stop(); }

void Server::Listen() {
    auto& im = *impl_;
    try {
        if (im.options.tls) {
            im.tls.emplace(ssl::context::tls_server);
            im.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
            im.tls->use_certificate_chain_file(im.options.certFile);
            im.tls->use_private_key_file(im.options.keyFile, ssl::context::pem);
        }
        auto open = [&](const tcp::endpoint& ep) {
            im.acceptor.open(ep.protocol());
            im.acceptor.set_option(net::socket_base::reuse_address(true));
            if (ep.address().is_v6()) im.acceptor.set_option(net::ip::v6_only(false));
            im.acceptor.bind(ep);
            im.acceptor.listen(net::socket_base::max_listen_connections);
        };
        if (im.options.host.empty()) {
            // Every interface: dual-stack where the host has IPv6, else IPv4.
            try {
                open(tcp::endpoint(tcp::v6(), im.options.port));
            } catch (const boost::system::system_error& e) {
                if (e.code() == boost::system::errc::address_in_use) throw;
                beast::error_code ignore;
                im.acceptor.close(ignore);
                open(tcp::endpoint(tcp::v4(), im.options.port));
            }
        } else {
            open(tcp::endpoint(net::ip::make_address(im.options.host), im.options.port));
        }
    } catch (const boost::system::system_error& e) {
        beast::error_code ignore;
        im.acceptor.close(ignore);
        throw core::Error(std::string("listen tcp :") + std::to_string(im.options.port) + ": " + e.code().message());
    }
}

unsigned short Server::Port() const {
    beast::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void Server::Serve() {
    auto& im = *impl_;
    im.Accept();
    std::vector<net::executor_work_guard<Executor>> busy;
    for (auto& ioc : im.contexts) busy.push_back(net::make_work_guard(*ioc));
    std::vector<std::thread> threads;
    threads.reserve(im.contexts.size() - 1);
    for (std::size_t i = 1; i < im.contexts.size(); ++i) threads.emplace_back([&ioc = *im.contexts[i]] { Impl::Run(ioc); });
    Impl::Run(*im.contexts.front());
    for (auto& t : threads) t.join();
}

void Server::Stop() {
    auto& im = *impl_;
    net::post(*im.contexts.front(), [&im] {
        beast::error_code ec;
        im.acceptor.close(ec);
    });
    for (auto& ioc : im.contexts) ioc->stop();
}

void ListenAndServe(const Router& router, ServerOptions options) {
    Server server(router, std::move(options));
    server.Listen();
    server.Serve();
}

}  // namespace http
