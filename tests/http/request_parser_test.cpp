#include "http/request_parser.hpp"

#include <gtest/gtest.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <cstring>
#include <string>

namespace {

struct ParseCase {
    const char* name;
    std::string bytes;
    std::string body;
    std::string trailer;  // the last header read, as "name: value"
};

// The request read from `bytes` arriving `step` bytes at a time, as the
// session drives the parser: the head, then the body eagerly.
struct Parsed {
    bool done = false;
    http::Request request;
};

Parsed Parse(const std::string& bytes, std::size_t step) {
    http::RequestParser parser;
    boost::beast::flat_buffer buffer;
    std::size_t fed = 0;
    boost::beast::error_code ec;
    while (!parser.is_done()) {
        if (parser.is_header_done()) parser.eager(true);
        if (buffer.size() > 0) {
            buffer.consume(parser.put(buffer.data(), ec));
            if (ec && ec != boost::beast::http::error::need_more) return {};
            if (!ec) continue;  // done, or the body comes next
        }
        if (fed == bytes.size()) return {};
        std::size_t n = std::min(step, bytes.size() - fed);
        std::memcpy(buffer.prepare(n).data(), bytes.data() + fed, n);
        buffer.commit(n);
        fed += n;
    }
    return {true, std::move(parser.request())};
}

class RequestParserSteps : public ::testing::TestWithParam<ParseCase> {};

// A chunked body whose first chunk is the last one, read a byte at a time,
// once met an assertion of the parser library that fuzzing found.
TEST_P(RequestParserSteps, ReadsTheSameRequestInAnyPieces) {
    const ParseCase& c = GetParam();
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, c.bytes.size()}) {
        Parsed p = Parse(c.bytes, step);
        ASSERT_TRUE(p.done) << c.name << " in pieces of " << step;
        EXPECT_EQ(p.request.method, "POST") << c.name;
        EXPECT_EQ(p.request.target, "/echo?a=1") << c.name;
        EXPECT_EQ(p.request.body.Text(), c.body) << c.name << " in pieces of " << step;
        ASSERT_FALSE(p.request.headers.empty());
        EXPECT_EQ(p.request.headers.back().first + ": " + p.request.headers.back().second, c.trailer) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestParserSteps,
    ::testing::Values(
        ParseCase{"onlyTheLastChunk",
                  "POST /echo?a=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-Sum: 5\r\n\r\n", "",
                  "X-Sum: 5"},
        ParseCase{"lastChunkWithoutTrailer",
                  "POST /echo?a=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "",
                  "Transfer-Encoding: chunked"},
        ParseCase{"chunksThenTrailer",
                  "POST /echo?a=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Sum: 5\r\n\r\n",
                  "abcde", "X-Sum: 5"},
        ParseCase{"contentLength", "POST /echo?a=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "hello",
                  "Content-Length: 5"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
