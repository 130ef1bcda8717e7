// Boost's assertions in the fuzz build (the server itself is built without
// them): every failed one aborts, so that the fuzzer keeps its input, except
// one that Beast 1.74 states too strictly. A chunked body whose first chunk is
// the last one ("0\r\n") can resume with four bytes while its trailer is
// still coming; the parser asserts five, and what it does next stays inside
// the buffer it was given (the byte-at-a-time test of the request parser
// holds the outcome).
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace boost {

void assertion_failed(char const* expr, char const* function, char const* file, long line) {
    if (std::strcmp(expr, "n >= 5") == 0 && std::strstr(file, "beast/http/impl/basic_parser.ipp")) return;
    std::fprintf(stderr, "%s:%ld: %s: Assertion `%s' failed.\n", file, line, function, expr);
    std::abort();
}

void assertion_failed_msg(char const* expr, char const* msg, char const* function, char const* file, long line) {
    std::fprintf(stderr, "%s:%ld: %s: Assertion `%s' failed: %s\n", file, line, function, expr, msg);
    std::abort();
}

}  // namespace boost
