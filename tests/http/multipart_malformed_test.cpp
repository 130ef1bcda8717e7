// Malformed forms through the request context, on a router of the test's own
// served in this process: refused, and the server goes on.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "http/multipart.hpp"
#include "http/multipart_fixture.hpp"
#include "support/http_client.hpp"

namespace {

using namespace multiparttest;

// Sends one broken form per table row and expects a 400 with some text, no temporary file left,
// and a plain 200 for a good form sent next through the same client. The rows break in different
// places: the content type, the framing of the body, a URL escape, or a limit on parts or headers.
// The server is shared through FormTest, so damage done by one row could also show in later ones.
struct BadCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    std::string name;
    std::string target;
    std::string contentType;
    std::string body;
};

class Malformed : public FormTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(Malformed, AnswersBadRequestAndTheServerGoesOn) {
    const auto& tc = GetParam();
    HttpClient client(server_->Port());
    auto res = client.Request("POST", tc.target, {{"Content-Type", tc.contentType}}, tc.body);
    EXPECT_EQ(res.status, 400) << res.body;
    EXPECT_FALSE(res.body.empty());
    // Matters above all for truncatedSpilledFile, whose content passes the memory budget before
    // the form proves incomplete.
    EXPECT_EQ(TempFiles(), 0);
    auto ok = client.Request("POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}},
                             MultipartBody({{"title", "fine"}}));
    EXPECT_EQ(ok.status, 200);
}


std::string Truncated() {
    std::string body = MultipartBody({{"file", std::string(http::kFormMemoryBytes + 4096, 'y'), "big.bin"}});
    return body.substr(0, body.size() - 40);  // the closing boundary never comes
}

// The part count of formHeadersTooLarge is a rounded-down quotient plus one, so the padding alone
// passes the total: were the total 100 and the padding 30, 3 + 1 parts would carry 120 bytes.
const BadCase kMalformedCases[] = {
    BadCase{"noBoundary", "/upload", "multipart/form-data", MultipartBody({{"title", "x"}})},
    BadCase{"otherBoundary", "/upload", "multipart/form-data; boundary=nothere", MultipartBody({{"title", "x"}})},
    BadCase{"notMultipart", "/upload", "application/json", "{}"},
    BadCase{"unclosedQuote", "/upload", "multipart/form-data; boundary=\"abc", MultipartBody({{"title", "x"}})},
    BadCase{"headerWithoutColon", "/upload", "multipart/form-data; boundary=" + kBoundary,
            "--" + kBoundary + "\r\nnot a header\r\n\r\nvalue\r\n--" + kBoundary + "--\r\n"},
    BadCase{"garbageAfterBoundary", "/upload", "multipart/form-data; boundary=" + kBoundary,
            "--" + kBoundary + "xyz\r\n\r\nvalue\r\n--" + kBoundary + "--\r\n"},
    BadCase{"truncatedSpilledFile", "/upload", "multipart/form-data; boundary=" + kBoundary, Truncated()},
    BadCase{"badUrlEscape", "/fields", "application/x-www-form-urlencoded", "a=%zz"},
    BadCase{"tooManyParts", "/upload", "multipart/form-data; boundary=" + kBoundary,
            ManyParts(http::kMaxFormParts + 1, 0)},
    BadCase{"partHeaderTooLarge", "/upload", "multipart/form-data; boundary=" + kBoundary,
            ManyParts(1, http::kMaxPartHeaderBytes)},
    BadCase{"formHeadersTooLarge", "/upload", "multipart/form-data; boundary=" + kBoundary,
            ManyParts(http::kMaxFormHeaderBytes / (http::kMaxPartHeaderBytes / 2) + 1, http::kMaxPartHeaderBytes / 2)}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::ValuesIn(kMalformedCases),
    [](const auto& info) { return info.param.name; });

}  // namespace
