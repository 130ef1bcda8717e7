// The real server's static mounts over loopback: the files they serve, their
// traversal attempts, uploads served as downloads, HEAD and large files.
#include <gtest/gtest.h>

#include <string>

#include "http/frame_fixture.hpp"
#include "support/http_client.hpp"
#include "support/server_suite.hpp"

namespace {

using frametest::FrameTest;
using testsupport::Headers;
using testsupport::HttpClient;

// One request and the answer it must get. The test compares status, body and location on every
// row, so an empty location is a demand too: the header has to read as an empty string.
struct StaticCase {
    std::string method;
    std::string target;
    int status;
    std::string body;
    std::string contentType;  // checked when not empty
    std::string location;
};

class StaticMounts : public FrameTest, public ::testing::WithParamInterface<StaticCase> {};

// The checks are all EXPECT, so one wrong answer reports each mismatch together with its target
// instead of stopping at the first.
TEST_P(StaticMounts, ServeOnlyTheirFiles) {
    const auto& tc = GetParam();
    HttpClient client(Port());
    auto res = client.Request(tc.method, tc.target);
    EXPECT_EQ(res.status, tc.status) << tc.target;
    EXPECT_EQ(res.body, tc.body) << tc.target;
    if (!tc.contentType.empty()) {
        EXPECT_EQ(res.Header("Content-Type"), tc.contentType) << tc.target;
    }
    EXPECT_EQ(res.Header("Location"), tc.location) << tc.target;
    // This runs even when the body comparison above has failed, and then tells a plain mismatch
    // from one that handed out the settings.
    EXPECT_EQ(res.body.find("JwtSecret"), std::string::npos) << "settings leaked through " << tc.target;
}

// Defined ahead of the tables because they copy it during static initialization, which runs top to
// bottom within one source file.
const std::string kNotFound = "404 page not found";

const StaticCase kStaticMountsFiles[] = {
    StaticCase{"GET", "/", 200, "<!doctype html><title>tmr</title>\n", "text/html; charset=utf-8", ""},
    StaticCase{"HEAD", "/", 200, "", "text/html; charset=utf-8", ""},
    StaticCase{"GET", "/favicon.ico", 200, std::string("\0\0\1\0icon", 8), "image/x-icon", ""},
    StaticCase{"GET", "/static/js/app.js", 200, "console.log('app');\n", "text/javascript; charset=utf-8", ""},
    StaticCase{"HEAD", "/static/css/app.css", 200, "", "text/css; charset=utf-8", ""},
    StaticCase{"GET", "/static/css/APP.CSS", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/missing.js", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/js", 404, kNotFound, "", ""},   // a directory: no listing
    StaticCase{"GET", "/static/", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static", 301, "", "", "/static/"},
    // One stored document under both upload mounts, without a token.
    StaticCase{"GET", "/file/readme.txt", 200, "a stored document\n", "text/plain; charset=utf-8", ""},
    StaticCase{"GET", "/uploads/file/readme.txt", 200, "a stored document\n", "", ""},
    // GET and HEAD only.
    StaticCase{"POST", "/", 404, kNotFound, "", ""},
    StaticCase{"POST", "/static/js/app.js", 404, kNotFound, "", ""},
    StaticCase{"PUT", "/file/readme.txt", 404, kNotFound, "", ""}};

INSTANTIATE_TEST_SUITE_P(
    Files, StaticMounts,
    ::testing::ValuesIn(kStaticMountsFiles),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The rows spell the same escape in different ways: bare dots, encoded dots (%2e) and slashes
// (%2f), backslashes (%5c), a NUL (%00), and %252e, which one decoding turns into %2e and a second
// into a dot. The last row goes through a link named out under the static mount. A missing file
// gives the same 404, so that row proves something only while the link exists.
const StaticCase kStaticMountsTraversal[] = {
    StaticCase{"GET", "/static/../conf/app.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/../../conf/app.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/%2e%2e/%2e%2e/conf/app.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/%2E%2E%2F%2E%2E%2Fconf%2Fapp.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/..%2f..%2fconf%2fapp.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/%252e%252e/%252e%252e/conf/app.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/js/..%5c..%5c..%5cconf%5capp.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "/uploads/../conf/app.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "/file/../../conf/app.ini", 404, kNotFound, "", ""},
    StaticCase{"GET", "//etc/passwd", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static//etc/passwd", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/%2fetc%2fpasswd", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/js/app.js%00.png", 404, kNotFound, "", ""},
    StaticCase{"GET", "/static/out/app.ini", 404, kNotFound, "", ""}};

INSTANTIATE_TEST_SUITE_P(
    Traversal, StaticMounts,
    ::testing::ValuesIn(kStaticMountsTraversal),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct ServedCase {
    std::string target;
    std::string contentType;
    std::string disposition;  // empty: none
};

// Each row is a GET that must answer 200, so a file named in the table has to exist before the
// test runs.
class ServedUploads : public FrameTest, public ::testing::WithParamInterface<ServedCase> {};

// No upload runs as a page or script of our origin, and no file is sniffed.
TEST_P(ServedUploads, ScriptTypesGoAsDownloadsAndNothingIsSniffed) {
    const auto& tc = GetParam();
    HttpClient client(Port());
    auto res = client.Request("GET", tc.target);
    EXPECT_EQ(res.status, 200) << tc.target;
    EXPECT_EQ(res.Header("Content-Type"), tc.contentType) << tc.target;
    EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff") << tc.target;
    EXPECT_EQ(res.Header("Content-Disposition"), tc.disposition) << tc.target;
}

// The file name in the disposition is the last segment of the path: /uploads/images/p/a.svg gives
// a.svg. The type alone does not decide: text/html is an attachment under the upload mounts but
// has no disposition at "/".
const ServedCase kServedUploadsMounts[] = {
    ServedCase{"/uploads/images/p/a.svg", "image/svg+xml", "attachment; filename=\"a.svg\""},
    ServedCase{"/uploads/thumbnail/p/a.svg", "image/svg+xml", "attachment; filename=\"a.svg\""},
    ServedCase{"/file/page.html", "text/html; charset=utf-8", "attachment; filename=\"page.html\""},
    ServedCase{"/uploads/file/page.html", "text/html; charset=utf-8",
               "attachment; filename=\"page.html\""},
    ServedCase{"/file/readme.txt", "text/plain; charset=utf-8", ""},
    ServedCase{"/static/js/app.js", "text/javascript; charset=utf-8", ""},
    ServedCase{"/", "text/html; charset=utf-8", ""}};

INSTANTIATE_TEST_SUITE_P(
    Mounts, ServedUploads,
    ::testing::ValuesIn(kServedUploadsMounts),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(FrameTest, HeadAnnouncesTheLengthWithoutABody) {
    HttpClient client(Port());
    auto res = client.Request("HEAD", "/static/js/app.js");
    EXPECT_EQ(res.status, 200);
    // The text console.log('app'); is 19 characters, and its newline makes 20.
    EXPECT_EQ(res.Header("Content-Length"), "20");
    // The connection is still in step: the next answer is whole.
    auto next = client.Request("GET", "/static/js/app.js");
    EXPECT_EQ(next.body, "console.log('app');\n");
}

TEST_F(FrameTest, LargeFilesStreamWhole) {
    std::string big;
    // The text counts "0,1,2," and so on, so a lost, repeated or swapped block changes it. The
    // loop ends after 51851, at 300002 bytes.
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
    TheServer().program.dir().Write("dist/static/big.txt", big);
    HttpClient client(Port());
    auto res = client.Request("GET", "/static/big.txt");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, big);
}

}  // namespace
