#include "http/response_head.hpp"

#include <strings.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <charconv>
#include <cstring>
#include <ctime>
#include <utility>

namespace http {

namespace bhttp = boost::beast::http;

namespace {

using StringResponse = bhttp::response<bhttp::string_body>;
using EmptyResponse = bhttp::response<bhttp::empty_body>;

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

// "HTTP/1.1 200 OK\r\n": the one status line of every response.
void AppendStatusLine(std::string& out, unsigned version, unsigned code) {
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
    out += "\r\n";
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
    AppendStatusLine(out, h.version(), h.result_int());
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
    out.clear();
    out.reserve(160 + reply.contentType.size());
    AppendStatusLine(out, version, static_cast<unsigned>(reply.status));
    out += "Date: ";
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


}  // namespace

void Outgoing::Reset() {
    head.clear();
    body.clear();
    file.reset();
    close = false;
    linger = false;
}

void Outgoing::Sent() {
    file.reset();
    // The next body is moved in from its reply: room kept here would only wait.
    std::string().swap(body);
    if (head.capacity() > kKeptHeadBytes) std::string().swap(head);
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
        // The same head as the reply would have with its bytes in memory.
        if (!DirectHead(reply, version, keepAlive, reply.file->size, out.head)) {
            EmptyResponse m;
            FillHead(m, reply, version, keepAlive);
            m.content_length(reply.file->size);
            out.head = SerializeHead(m.base());
        }
        out.file.emplace(std::exchange(reply.file->fd, -1), reply.file->offset, reply.file->size);
        return;
    } else if (reply.file) {
        if (!ReadAt(reply.file->fd, reply.file->offset, reply.file->size, out.body)) {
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

}  // namespace http
