// The real server's frame: CORS, OPTIONS, 404, static mounts and their
// traversal attempts, spoken to over loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "auth/token.hpp"
#include "http/cors.hpp"
#include "support/http_client.hpp"
#include "support/server_suite.hpp"

namespace {

using testsupport::Headers;
using testsupport::HttpClient;

// The values are compared as exact strings, so the two spaces before Token and the missing one
// before DNT count. kCorsFields below spells the same six headers as wire bytes; a change here has
// to be made there as well.
const Headers kCorsHeaders = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE, UPDATE"},
    {"Access-Control-Allow-Headers",
     "Authorization, Content-Length, X-CSRF-Token, id,  Token, name, optname, thumbnail, session, X_Requested_With, "
     "Accept, Origin, Host, Connection, Accept-Encoding, Accept-Language,DNT, X-CustomHeader, Keep-Alive, User-Agent, "
     "X-Requested-With, If-Modified-Since, Cache-Control, Content-Type, Pragma"},
    {"Access-Control-Expose-Headers",
     "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Cache-Control, Content-Language, "
     "Content-Type, Expires, Last-Modified, Pragma, FooBar"},
    {"Access-Control-Max-Age", "172800"},
    {"Access-Control-Allow-Credentials", "false"},
};

// The parameterized fixtures below derive from this class, so their tables can name the files and
// the link that Started() puts in place. The class hands itself to its base as the template
// argument, which is how the base can reach a static member declared here.
class FrameTest : public testsupport::ServerSuite<FrameTest> {
public:
    // Has to run before the requests that use these files. It returns void because ASSERT_EQ
    // leaves the function with a plain return, which does not compile in a function that returns a
    // value.
    static void Started() {
        // A link inside a mount that points out of it.
        const auto& dir = TheServer().program.dir();
        // With the link in place, /static/out/app.ini names conf/app.ini, and the traversal table
        // expects 404 for it. This overload throws when the link already exists, so it can run
        // once per program directory.
        std::filesystem::create_directory_symlink(dir.path() / "conf", dir.path() / "dist/static/out");
        // Uploads a browser would run: a picture with a script, its thumbnail copy, a page.
        TheServer().program.dir().Write("uploads/images/p/a.svg", "<svg xmlns='http://www.w3.org/2000/svg' onload='alert(1)'/>");
        TheServer().program.dir().Write("uploads/thumbnail/p/a.svg", "<svg xmlns='http://www.w3.org/2000/svg' onload='alert(1)'/>");
        TheServer().program.dir().Write("uploads/file/page.html", "<script>alert(1)</script>");
        // The served files' age, which their validators tell.
        for (const char* file : {"dist/index.html", "dist/favicon.ico", "dist/static/js/app.js",
                                 "dist/static/css/app.css", "uploads/file/readme.txt"}) {
            // The first entry is the access time and the second the modification time. Both are
            // whole seconds, the finest step an HTTP date can express, so Last-Modified can match
            // exactly.
            const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / file).c_str(), times, 0), 0) << file;
        }
    }
    // 18262 days of 86400 seconds make 1577836800, the start of 1 January 2020 in UTC; 43200 more
    // seconds make it noon. kFileDate is the same moment as text, and the two have to change
    // together.
    static constexpr std::time_t kFileTime = 1577880000;
};

const char kFileDate[] = "Wed, 01 Jan 2020 12:00:00 GMT";

// Needs no server: it measures the constants themselves. The totals include the uneven spacing, so
// tidying "id,  Token" or "Accept-Language,DNT" changes 294 even if the expected strings in this
// file are edited to match.
TEST(CorsValues, HaveTheirExactLengths) {
    EXPECT_EQ(http::kAllowHeaders.size(), 294u);
    EXPECT_EQ(http::kExposeHeaders.size(), 160u);
}

// Empty headers mean that the row sends no Origin of its own, which is the case where the cors
// flag is false.
struct CorsCase {
    std::string method;
    std::string target;
    Headers headers;
    int status;
    std::string body;
    bool cors;  // the six CORS headers present (else none of them)
};

class Cors : public FrameTest, public ::testing::WithParamInterface<CorsCase> {};

TEST_P(Cors, HeadersAndOptions) {
    const auto& tc = GetParam();
    HttpClient client(Port());
    auto res = client.Request(tc.method, tc.target, tc.headers);
    EXPECT_EQ(res.status, tc.status);
    EXPECT_EQ(res.body, tc.body);
    // Walks all six headers in both cases, so a partial set fails whichever way the flag stands.
    for (const auto& [name, value] : kCorsHeaders) {
        if (tc.cors) {
            EXPECT_EQ(res.Header(name), value) << name;
        } else {
            // Asks for the header's presence, because a header sent with an empty value would
            // still be wrong here and a comparison with an empty string could miss it.
            EXPECT_FALSE(res.HasHeader(name)) << name;
        }
    }
    // The other methods in the table reach pages and 404 answers, whose types differ, so the JSON
    // type is demanded of OPTIONS alone.
    if (tc.method == "OPTIONS") {
        EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
    }
}

// The quotation marks belong to the body, which is a JSON string: 16 characters and 2 quotes make
// the Content-Length of 18 expected in the wire table.
const std::string kOptionsBody = "\"Options Request!\"";

// The flag follows the Origin header and not the outcome: a 404 with an Origin carries the CORS
// headers, while a 200 without one, or with an empty one, does not. The target "*" is the form of
// OPTIONS that addresses the server as a whole and no path.
INSTANTIATE_TEST_SUITE_P(
    Table, Cors,
    ::testing::Values(
        CorsCase{"GET", "/", {{"Origin", "http://farm.example"}}, 200, "<!doctype html><title>tmr</title>\n", true},
        CorsCase{"GET", "/", {}, 200, "<!doctype html><title>tmr</title>\n", false},
        CorsCase{"GET", "/", {{"Origin", ""}}, 200, "<!doctype html><title>tmr</title>\n", false},
        CorsCase{"GET", "/no/such/route", {{"Origin", "http://a"}}, 404, "404 page not found", true},
        CorsCase{"POST", "/no/such/route", {}, 404, "404 page not found", false},
        // OPTIONS is answered everywhere, before any route or token check.
        CorsCase{"OPTIONS", "/authdata/GetDataByName", {}, 200, kOptionsBody, false},
        CorsCase{"OPTIONS", "/authdata/GetDataByName", {{"Origin", "http://a"}}, 200, kOptionsBody, true},
        CorsCase{"OPTIONS", "/no/such/route", {}, 200, kOptionsBody, false},
        CorsCase{"OPTIONS", "/", {{"Origin", "http://a"}, {"Access-Control-Request-Method", "POST"}}, 200, kOptionsBody, true},
        CorsCase{"OPTIONS", "*", {}, 200, kOptionsBody, false}));

// A row states the full outcome of one request. Location has no opt-out as the content type has:
// leaving it empty requires that no redirect target comes back.
struct StaticCase {
    std::string method;
    std::string target;
    int status;
    std::string body;
    std::string contentType;  // checked when not empty
    std::string location;
};

class StaticMounts : public FrameTest, public ::testing::WithParamInterface<StaticCase> {};

// One body serves both tables below, Files and Traversal. Each test makes its own client, so a row
// does not depend on the connection an earlier one left behind.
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
    // Looks for a key name from the settings, whatever status came back, so a leak is named as
    // such in the output beside the ordinary body mismatch.
    EXPECT_EQ(res.body.find("JwtSecret"), std::string::npos) << "settings leaked through " << tc.target;
}

const std::string kNotFound = "404 page not found";

// The icon's body is built with an explicit length of 8 because it holds NUL bytes, at which a
// plain literal would end. /static without its slash is the one redirect; with the slash it is a
// directory and answers 404 like /static/js.
INSTANTIATE_TEST_SUITE_P(
    Files, StaticMounts,
    ::testing::Values(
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
        StaticCase{"PUT", "/file/readme.txt", 404, kNotFound, "", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Each row tries another spelling of a path out of its mount: literal dots, percent escapes in
// either letter case, double escapes such as %252e, backslashes as %5c, doubled slashes and an
// embedded NUL. The last one has no dots at all and relies on the link made in Started(). All must
// look just like a missing file, so the answer does not tell that the target exists.
INSTANTIATE_TEST_SUITE_P(
    Traversal, StaticMounts,
    ::testing::Values(StaticCase{"GET", "/static/../conf/app.ini", 404, kNotFound, "", ""},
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
                      StaticCase{"GET", "/static/out/app.ini", 404, kNotFound, "", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The disposition is compared as a whole header value, so the quotes around the file name are part
// of the expectation.
struct ServedCase {
    std::string target;
    std::string contentType;
    std::string disposition;  // empty: none
};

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

// The attachment rows are the SVG and HTML files under the upload mounts. A text upload, the
// static script and the index page stay inline, which shows that both the mount and the type
// matter: text/html appears on both sides.
INSTANTIATE_TEST_SUITE_P(
    Mounts, ServedUploads,
    ::testing::Values(ServedCase{"/uploads/images/p/a.svg", "image/svg+xml", "attachment; filename=\"a.svg\""},
                      ServedCase{"/uploads/thumbnail/p/a.svg", "image/svg+xml", "attachment; filename=\"a.svg\""},
                      ServedCase{"/file/page.html", "text/html; charset=utf-8", "attachment; filename=\"page.html\""},
                      ServedCase{"/uploads/file/page.html", "text/html; charset=utf-8",
                                 "attachment; filename=\"page.html\""},
                      ServedCase{"/file/readme.txt", "text/plain; charset=utf-8", ""},
                      ServedCase{"/static/js/app.js", "text/javascript; charset=utf-8", ""},
                      ServedCase{"/", "text/html; charset=utf-8", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Conditional and range requests on every mount, answered as the downloads
// answer them.
struct ValidatorCase {
    // Serves twice: PrintTo shows it in failure messages and the name generator ends the test's
    // name with it, so it must be unique in the table and hold letters, digits or underscores.
    const char* name;
    std::string method;
    Headers headers;
    int status;
    // Tells how to derive the expected body from the file on disk, so that one row fits files of
    // different content.
    enum class Body { Whole, None, FirstFour } body;
    std::string contentRange;  // "N" stands for the file's size
};
// GoogleTest finds this overload by the argument's type, so it has to stay in the same namespace
// as ValidatorCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ValidatorCase& c, std::ostream* os) { *os << c.name; }

// Pairs a URL with the file behind it. Two targets may share one file, as the two readme.txt rows
// do.
struct MountedFile {
    std::string target;
    std::string file;  // under the program directory
};

class Validators : public FrameTest, public ::testing::WithParamInterface<std::tuple<MountedFile, ValidatorCase>> {};

// Takes one file and one case, and computes what to expect from the file's present content. For
// app.js, 20 bytes long, the OneRange case expects status 206, the bytes "cons" and the range
// "bytes 0-3/20".
TEST_P(Validators, AnswerConditionalAndRangeRequests) {
    const auto& [mounted, tc] = GetParam();
    const std::string whole = TheServer().program.dir().Read(mounted.file);
    HttpClient client(Port());
    auto res = client.Request(tc.method, mounted.target, tc.headers);
    EXPECT_EQ(res.status, tc.status);
    // Range ends are inclusive, so bytes=0-3 is four bytes and matches substr(0, 4).
    std::string body = tc.body == ValidatorCase::Body::Whole ? whole
                       : tc.body == ValidatorCase::Body::FirstFour ? whole.substr(0, 4)
                                                                    : "";
    // An answer to HEAD carries no body whatever the row's Body says.
    if (tc.method == "HEAD") body.clear();
    EXPECT_EQ(res.body, body);
    std::string range = tc.contentRange;
    if (auto n = range.find('N'); n != std::string::npos) range.replace(n, 1, std::to_string(whole.size()));
    EXPECT_EQ(res.Header("Content-Range"), range);
    // Demanded of every status in the table, 304, 412 and 416 included. A file added to the mounts
    // below therefore has to be in the list that Started() dates, or this check fails.
    EXPECT_EQ(res.Header("Last-Modified"), kFileDate);
    EXPECT_EQ(res.Header("Accept-Ranges"), "bytes");
}

// Twelve hours after the file's time. If-Modified-Since with it still means not modified, so the
// comparison is by order and not by equality.
const char kAfterTheFile[] = "Thu, 02 Jan 2020 00:00:00 GMT";
const char kBeforeTheFile[] = "Sat, 01 Jan 2000 00:00:00 GMT";
// A date later than the server's clock is not a valid If-Modified-Since and is ignored, hence the
// full 200 in its row. That holds while the clock reads earlier than 2100.
const char kToCome[] = "Fri, 01 Jan 2100 00:00:00 GMT";
using Body = ValidatorCase::Body;

// Combine crosses 4 mounted files with 11 cases, giving 44 tests. The Unsatisfiable row needs each
// file to be no longer than 100000 bytes, since otherwise bytes=100000- would name a real range.
// An If-Range date that does not match turns the range request into a plain 200 with the whole
// file.
INSTANTIATE_TEST_SUITE_P(
    Mounts, Validators,
    ::testing::Combine(
        ::testing::Values(MountedFile{"/", "dist/index.html"}, MountedFile{"/static/js/app.js", "dist/static/js/app.js"},
                          MountedFile{"/file/readme.txt", "uploads/file/readme.txt"},
                          MountedFile{"/uploads/file/readme.txt", "uploads/file/readme.txt"}),
        ::testing::Values(
            ValidatorCase{"Plain", "GET", {}, 200, Body::Whole, ""},
            ValidatorCase{"NotModified", "GET", {{"If-Modified-Since", kFileDate}}, 304, Body::None, ""},
            ValidatorCase{"NotModifiedHead", "HEAD", {{"If-Modified-Since", kAfterTheFile}}, 304, Body::None, ""},
            ValidatorCase{"Modified", "GET", {{"If-Modified-Since", kBeforeTheFile}}, 200, Body::Whole, ""},
            ValidatorCase{"SinceADateToCome", "GET", {{"If-Modified-Since", kToCome}}, 200, Body::Whole, ""},
            ValidatorCase{"ChangedSince", "GET", {{"If-Unmodified-Since", kBeforeTheFile}}, 412, Body::None, ""},
            ValidatorCase{"UnchangedSince", "GET", {{"If-Unmodified-Since", kFileDate}}, 200, Body::Whole, ""},
            ValidatorCase{"OneRange", "GET", {{"Range", "bytes=0-3"}}, 206, Body::FirstFour, "bytes 0-3/N"},
            ValidatorCase{"RangeOfThisVersion", "GET", {{"Range", "bytes=0-3"}, {"If-Range", kFileDate}}, 206,
                          Body::FirstFour, "bytes 0-3/N"},
            ValidatorCase{"RangeOfAnotherVersion", "GET", {{"Range", "bytes=0-3"}, {"If-Range", kBeforeTheFile}}, 200,
                          Body::Whole, ""},
            ValidatorCase{"Unsatisfiable", "GET", {{"Range", "bytes=100000-"}}, 416, Body::None, "bytes */N"})),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so other characters of the
        // target become underscores: /static/js/app.js with OneRange gives
        // at_static_js_app_js_OneRange, and "/" with Plain gives at__Plain.
        std::string name = "at";
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can have.
        for (char ch : std::get<0>(info.param).target) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name + "_" + std::get<1>(info.param).name;
    });

// The head may announce a body of many megabytes; the test sends the head and nothing more, so an
// answer shows that the server did not wait for the rest.
struct HeadCase {
    std::string name;
    std::string head;    // the request's head; its body is never sent
    std::string status;  // the answer's status line
    std::string body;    // a text the answer holds
};

class RefusedFromTheHead : public FrameTest, public ::testing::WithParamInterface<HeadCase> {};

// A body that may not come is refused from the head alone: no "100 Continue",
// nothing of it read or spooled, and the connection closed after the answer.
TEST_P(RefusedFromTheHead, BeforeTheBodyIsRead) {
    const auto& tc = GetParam();
    std::string wire = testsupport::WireExchange(Port(), tc.head);
    // rfind with position 0 can match at the very start only, which makes this a test for the
    // prefix: the first thing on the wire has to be the expected status line.
    EXPECT_EQ(wire.rfind(tc.status, 0), 0u) << wire;
    EXPECT_NE(wire.find(tc.body), std::string::npos) << wire;
    EXPECT_EQ(wire.find("100 Continue"), std::string::npos) << wire;
}

// Each field passed in must bring its own line end; the one added here is the empty line that
// closes the head. Without a line end on the last field, the head would stay unfinished and the
// server would keep waiting for more of it.
std::string Head(const std::string& target, const std::string& fields) {
    return "POST " + target + " HTTP/1.1\r\nHost: a\r\n" + fields + "\r\n";
}

// A refusal for want of a token travels in an HTTP 200 answer, with the code 400 inside the JSON.
// That is why the table below expects "200 OK" for requests that were turned away.
const std::string kNoToken = "{\"code\":400,\"data\":null,\"msg\":\"登录超时\"}";

// The token rows cover a declared length, a client waiting for 100 Continue, a form upload and a
// chunked body of unknown length. The badToken row looks for the message text alone, without
// fixing the code beside it. The last row has a token, so there the size and not the login
// decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFromTheHead,
    ::testing::Values(
        HeadCase{"noToken", Head("/authdata/GetDataByName", "Content-Type: application/json\r\nContent-Length: 16000000\r\n"),
                 "HTTP/1.1 200 OK", kNoToken},
        HeadCase{"noTokenExpectingContinue",
                 Head("/authdata/GetDataByName",
                      "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 16000000\r\n"),
                 "HTTP/1.1 200 OK", kNoToken},
        HeadCase{"badToken",
                 Head("/authdata/GetDataByName", "token: a.b.c\r\nContent-Type: application/json\r\nContent-Length: 9000\r\n"),
                 "HTTP/1.1 200 OK", "登录超时"},
        HeadCase{"formWithoutToken",
                 Head("/authdata/uploads", "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 900000000\r\n"),
                 "HTTP/1.1 200 OK", kNoToken},
        HeadCase{"chunkedWithoutToken",
                 Head("/authdata/uploads", "Content-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n"),
                 "HTTP/1.1 200 OK", kNoToken},
        // With a token: an upload past its route's size setting is refused as it arrives.
        HeadCase{"imageOverItsLimit",
                 Head("/authdata/uploaderimage", "token: " + testsupport::TokenOnly()[0].second +
                                                     "\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                                                     "Content-Length: 300000000\r\n"),
                 "HTTP/1.1 413", "413"}),
    [](const auto& info) { return info.param.name; });

// Both requests go through one client on purpose. If the server sent the file after the HEAD
// answer, those bytes would be taken for the start of the second answer.
TEST_F(FrameTest, HeadAnnouncesTheLengthWithoutABody) {
    HttpClient client(Port());
    auto res = client.Request("HEAD", "/static/js/app.js");
    EXPECT_EQ(res.status, 200);
    // 19 characters and a newline: the length a GET would announce, although no byte of it
    // follows.
    EXPECT_EQ(res.Header("Content-Length"), "20");
    // The connection is still in step: the next answer is whole.
    auto next = client.Request("GET", "/static/js/app.js");
    EXPECT_EQ(next.body, "console.log('app');\n");
}

TEST_F(FrameTest, LargeFilesStreamWhole) {
    std::string big;
    // Consecutive numbers make each stretch of the text differ from its neighbours, so a block
    // sent twice, dropped or out of order cannot compare equal. The loop tests the size before
    // adding, so the text ends a little past the bound, at 300002 bytes.
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
    TheServer().program.dir().Write("dist/static/big.txt", big);
    HttpClient client(Port());
    auto res = client.Request("GET", "/static/big.txt");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, big);
}

// Raw request bytes and the raw answer to them. The expected answers write the changing date as
// "Date: *", so the exchange has to hand the date back masked in that way.
struct WireCase {
    std::string requests;
    std::string answers;
};

class Wire : public FrameTest, public ::testing::WithParamInterface<WireCase> {};

// The bytes on the wire, head and body, exactly: field order, Connection, Content-Length.
TEST_P(Wire, AnswersByteForByte) {
    const auto& tc = GetParam();
    EXPECT_EQ(testsupport::WireExchange(Port(), tc.requests), tc.answers);
}

// The order of these lines is checked here, while the table test above looks up each header by
// name and would not notice a swap.
const std::string kCorsFields =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS, PUT, DELETE, UPDATE\r\n"
    "Access-Control-Allow-Headers: Authorization, Content-Length, X-CSRF-Token, id,  Token, name, optname, thumbnail, "
    "session, X_Requested_With, Accept, Origin, Host, Connection, Accept-Encoding, Accept-Language,DNT, X-CustomHeader, "
    "Keep-Alive, User-Agent, X-Requested-With, If-Modified-Since, Cache-Control, Content-Type, Pragma\r\n"
    "Access-Control-Expose-Headers: Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, "
    "Cache-Control, Content-Language, Content-Type, Expires, Last-Modified, Pragma, FooBar\r\n"
    "Access-Control-Max-Age: 172800\r\n"
    "Access-Control-Allow-Credentials: false\r\n";

// The first piece is made a std::string because two character pointers cannot be added with the
// plus sign.
const std::string kValidatorFields = std::string("Last-Modified: ") + kFileDate + "\r\nAccept-Ranges: bytes\r\n";

// The lengths count bytes: 34 for the index page with its newline, and 45 for the refusal, where
// the four Chinese characters take 3 bytes each in UTF-8. In the rows with two requests the last
// one ends the connection, by Connection: close or by being HTTP/1.0 without keep-alive. The
// malformed request asks for nothing, yet its answer announces the close.
INSTANTIATE_TEST_SUITE_P(
    Table, Wire,
    ::testing::Values(
        WireCase{"GET /static/js/app.js HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\n"
                 "X-Content-Type-Options: nosniff\r\n" + kValidatorFields + "Connection: close\r\n"
                 "Content-Length: 20\r\n\r\nconsole.log('app');\n"},
        WireCase{"HEAD /static/js/app.js HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\n"
                 "X-Content-Type-Options: nosniff\r\n" + kValidatorFields + "Connection: close\r\n"
                 "Content-Length: 20\r\n\r\n"},
        WireCase{"OPTIONS /authdata/GetDataByName HTTP/1.1\r\nHost: a\r\nOrigin: http://a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: application/json; charset=utf-8\r\n" + kCorsFields +
                     "Connection: close\r\nContent-Length: 18\r\n\r\n\"Options Request!\""},
        WireCase{"GET /static HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 301 Moved Permanently\r\nDate: *\r\nLocation: /static/\r\nConnection: close\r\n"
                 "Content-Length: 0\r\n\r\n"},
        WireCase{"GET /nope HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 404 Not Found\r\nDate: *\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                 "Content-Length: 18\r\n\r\n404 page not found"},
        // HTTP/1.0: keep-alive only when asked for, and said so.
        WireCase{"GET /static/js/app.js HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /nope HTTP/1.0\r\n\r\n",
                 "HTTP/1.0 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\n"
                 "X-Content-Type-Options: nosniff\r\n" + kValidatorFields + "Connection: keep-alive\r\n"
                 "Content-Length: 20\r\n\r\nconsole.log('app');\n"
                 "HTTP/1.0 404 Not Found\r\nDate: *\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\n"
                 "404 page not found"},
        // Pipelined on one connection, answered in order.
        WireCase{"GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /favicon.ico HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/html; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n" +
                     kValidatorFields + "Content-Length: 34\r\n\r\n"
                 "<!doctype html><title>tmr</title>\n"
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: image/x-icon\r\nX-Content-Type-Options: nosniff\r\n" +
                     kValidatorFields + "Connection: close\r\nContent-Length: 8\r\n\r\n" +
                     std::string("\0\0\1\0icon", 8)},
        // The token check answers (on the io thread, as a guard).
        WireCase{"GET /authdata/userinfo HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n"
                 "Content-Length: 45\r\n\r\n{\"code\":400,\"data\":null,\"msg\":\"登录超时\"}"},
        WireCase{"GARBAGE\r\n\r\n",
                 "HTTP/1.1 400 Bad Request\r\nDate: *\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                 "Content-Length: 15\r\n\r\n400 Bad Request"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Every request leaves its three console lines on standard output (URL,
// request line, stored values), each whole, and none is lost at stop.
TEST(ConsoleLines, ThreeWholeLinesPerRequestInOrder) {
    // A server of its own, so that its output holds this test's requests alone and it can be
    // stopped without disturbing the shared one.
    testsupport::RunningServer server;
    auto port = static_cast<unsigned short>(server.Port());
    constexpr int kClients = 4;
    constexpr int kEach = 100;
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
        // The port and t are captured by value: t changes as the loop goes on, and a reference
        // would let a thread read another client's number.
        clients.emplace_back([port, t] {
            HttpClient client(port);
            for (int i = 0; i < kEach; ++i) {
                // Gives each request its own number from 0 to 399; the request 5 of client 2 is
                // 205. A lost line then leaves a gap in the set, which a bare count could hide
                // behind a duplicate.
                client.Request("GET", "/static/js/app.js?n=" + std::to_string(t * kEach + i), {{"Origin", "http://a"}});
            }
        });
    }
    for (auto& c : clients) c.join();
    // One more on its own: its three lines come together, in order.
    HttpClient(port).Request("GET", "/nope?last=1");
    // The output is read after the stop, so lines still waiting to be written at that moment are
    // part of what is tested.
    server.process->Stop();

    const std::regex url(R"(/static/js/app\.js\?n=(\d+))");
    // Compared as a whole line, with its three leading spaces and one trailing space.
    const std::string keys = "   map[content-type:application/json] ";
    // The address is padded to 15 columns and the method to 7, hence the runs of spaces. The path
    // is printed without its query, unlike the URL line, so this line cannot tell which request it
    // belongs to and is merely counted.
    const std::regex request(R"(\[HTTP\] \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d \| 200 \| +[0-9.]+(ns|µs|ms|s) \| )"
                             R"(      127\.0\.0\.1 \| GET     "/static/js/app\.js")");
    std::istringstream in(server.process->Stdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::set<int> seen;
    int keyLines = 0;
    int requestLines = 0;
    std::smatch m;
    // Lines of the four parallel clients may interleave, so they are sorted by kind and not
    // checked for order. Only the final /nope request, sent when the others are done, has its
    // three lines checked as a sequence.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (std::regex_match(line, m, url)) {
            seen.insert(std::stoi(m[1]));
        } else if (line == keys) {
            ++keyLines;
        } else if (std::regex_match(line, request)) {
            ++requestLines;
        } else if (line == "/nope?last=1") {
            // The request logger finishes inside the key logger, so its line comes first.
            ASSERT_LT(i + 2, lines.size());
            EXPECT_NE(lines[i + 1].find("| 404 |"), std::string::npos) << lines[i + 1];
            EXPECT_NE(lines[i + 1].find(R"( GET     "/nope")"), std::string::npos) << lines[i + 1];
            EXPECT_EQ(lines[i + 2], "   map[] ");
            // Skips the two lines just checked; the loop's own step moves past the URL line.
            i += 2;
        } else if (line != "程序被关闭") {  // the stop message
            // Two lines run together or one cut in half match none of the patterns and end up
            // here.
            ADD_FAILURE() << "not a whole console line: " << line;
        }
    }
    // 4 clients with 100 requests each: 400 different numbers, and 400 lines of each of the other
    // two kinds.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kClients * kEach));
    EXPECT_EQ(keyLines, kClients * kEach);
    EXPECT_EQ(requestLines, kClients * kEach);
}

}  // namespace

namespace {

// A refused token is answered on the io thread, and reads as it always has:
// the same bytes, and the same three console lines in their order.
TEST(ConsoleLines, TokenRefusalAnswersAndPrintsAsEver) {
    testsupport::RunningServer server;
    auto port = static_cast<unsigned short>(server.Port());
    std::string wire = testsupport::WireExchange(
        port,
        "POST /authdata/GetDataByName?x=1 HTTP/1.1\r\nHost: a\r\nOrigin: http://a\r\ntoken: forged.token.here\r\n"
        "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    // The CORS fields are present because the request has an Origin, although the token is
    // refused. The code 20001 is two digits longer than the 400 given for a missing token, so the
    // length is 47 instead of 45.
    EXPECT_EQ(wire, "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: application/json; charset=utf-8\r\n" + kCorsFields +
                        "Connection: close\r\nContent-Length: 47\r\n\r\n{\"code\":20001,\"data\":null,\"msg\":\"登录超时\"}");
    server.process->Stop();

    std::istringstream in(server.process->Stdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto at = std::find(lines.begin(), lines.end(), "/authdata/GetDataByName?x=1");
    ASSERT_NE(at, lines.end()) << server.process->Stdout();
    // Makes sure that at[1] and at[2] exist before they are read.
    ASSERT_GE(lines.end() - at, 3);
    EXPECT_TRUE(std::regex_match(at[1], std::regex(R"(\[HTTP\] \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d \| 200 \| +[0-9.]+(ns|µs|ms|s) \| )"
                                                   R"(      127\.0\.0\.1 \| POST    "/authdata/GetDataByName")")))
        << at[1];
    EXPECT_EQ(at[2], "   map[content-type:application/json] ");
}

}  // namespace

namespace {

struct BodyCase {
    std::string name;
    std::string target;
    bool token;
    std::string contentType;
    // Zero selects the chunked branch and its fixed 2 MiB body. Any other value that is sent must
    // be at least 2, because the body starts with "{}" and the padding is bytes - 2 in unsigned
    // arithmetic.
    std::size_t bytes;
    bool sendBody;  // else the head alone: the answer must come before the body
    int status;     // 0: anything but 413
};

class BodyLimit : public FrameTest, public ::testing::WithParamInterface<BodyCase> {};

// Beyond its route's limit a body is refused with 413 as soon as its length
// is known, and the connection closes.
TEST_P(BodyLimit, RefusedBeyondTheRouteLimit) {
    const auto& tc = GetParam();
    // The head is left open here; each branch below adds its length or transfer field and the
    // empty line that ends it.
    std::string head = "POST " + tc.target + " HTTP/1.1\r\nHost: a\r\nContent-Type: " + tc.contentType + "\r\n";
    if (tc.token) head += "token: " + auth::GenerateToken("ann", "test-secret", std::time(nullptr)) + "\r\n";
    HttpClient client(Port());
    testsupport::HttpResponse res;
    if (tc.bytes == 0) {
        // Chunked, 2 MiB in chunks of 64 KiB: the limit counts what arrives.
        std::string body;
        std::string chunk(64 * 1024, ' ');
        // The chunk size is hexadecimal: 10000 is 65536, which is the 64 KiB of the chunk, and 32
        // of them make 2 MiB. No length is announced in advance, so the limit can be noticed only
        // while the chunks come in.
        for (int i = 0; i < 32; ++i) body += "10000\r\n" + chunk + "\r\n";
        res = client.Raw(head + "Transfer-Encoding: chunked\r\n\r\n" + body + "0\r\n\r\n");
    } else {
        // Spaces after "{}" leave the JSON valid and bring the body to exactly the announced size.
        // With sendBody false nothing follows the head, though the length is still announced.
        std::string body = tc.sendBody ? "{}" + std::string(tc.bytes - 2, ' ') : "";
        res = client.Raw(head + "Content-Length: " + std::to_string(tc.bytes) + "\r\n\r\n" + body);
    }
    if (tc.status == 0) {
        // These rows ask only that the size is accepted; what the route then says about an empty
        // object does not matter. The check against 0 keeps an exchange without an answer from
        // passing.
        EXPECT_NE(res.status, 413) << res.body.substr(0, 200);
        EXPECT_NE(res.status, 0);
    } else {
        EXPECT_EQ(res.status, tc.status);
        EXPECT_EQ(res.body, "413 Request Entity Too Large");
        EXPECT_EQ(res.Header("Connection"), "close");
    }
}

constexpr std::size_t kMiB = 1u << 20;

// The sizes stand on both sides of each limit: /auth takes 1 MiB and refuses 2, the token route
// takes 16 MiB and refuses 17. The accepted rows send their bodies in full, while the refused ones
// with a declared length send the head alone.
INSTANTIATE_TEST_SUITE_P(
    Decision16, BodyLimit,
    ::testing::Values(BodyCase{"LoginTwoMiB", "/auth", false, "application/json", 2 * kMiB, false, 413},
                      BodyCase{"LoginTwoMiBChunked", "/auth", false, "application/json", 0, true, 413},
                      BodyCase{"LoginOneMiB", "/auth", false, "application/json", kMiB, true, 0},
                      BodyCase{"OpenGroupTwoMiB", "/thi/GetDataByName", false, "application/json", 2 * kMiB, false, 413},
                      BodyCase{"TokenRoute17MiB", "/authdata/GetDataByName", true, "application/json", 17 * kMiB, false, 413},
                      BodyCase{"TokenRoute16MiB", "/authdata/GetDataByName", true, "application/json", 16 * kMiB, true, 0}),
    [](const auto& info) { return info.param.name; });

// Reads the resident size from the Linux proc file system. The number follows the six characters
// of "VmRSS:"; stol skips the blanks before it and stops at the unit. When the process is gone or
// has no such line, the result is -1.
long RssKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Large bodies leave no large process behind: after eight parallel bodies
// of 16 MiB the server's resident memory comes back to near where it was.
TEST(Memory, ComesBackAfterLargeBodies) {
    testsupport::RunningServer server;
    auto port = static_cast<unsigned short>(server.Port());
    // One small request first, so that what the server sets up on first use is already counted in
    // the starting value.
    ASSERT_NE(testsupport::PostWithToken(port, "/authdata/GetDataByName", R"({"name":"none"})").status, 0);
    long before = RssKiB(server.process->Pid());
    // Rejects the -1 that RssKiB gives when it finds no value, which would make the later
    // comparison meaningless.
    ASSERT_GT(before, 0);
    std::string body = R"({"name":"none","pad":")";
    // The opening text has 22 bytes and the closing quote and brace 2, so 16777192 letters bring
    // the body to exactly 16 MiB, a size this route still accepts.
    body += std::string(16 * kMiB - body.size() - 2, 'p');
    body += "\"}";
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        // The threads share one body by reference and just read it. They are joined below, before
        // it goes out of scope.
        clients.emplace_back([&] { EXPECT_EQ(testsupport::PostWithToken(port, "/authdata/GetDataByName", body).status, 200); });
    }
    for (auto& c : clients) c.join();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps freed blocks in its quarantine (256 MB)
    // and is never trimmed: the resident size tells nothing about the server's.
    GTEST_SKIP() << "resident memory under AddressSanitizer";
#endif
    long after = RssKiB(server.process->Pid());
    // Memory may be given back with a delay, so this polls up to 50 times, 100 ms apart, for about
    // 5 seconds, and stops as soon as the size is low enough. The margin is 64 * 1024 KiB, or 64
    // MiB, half of the 128 MiB that the eight bodies hold together, so keeping them all would
    // fail.
    for (int i = 0; i < 50 && after > before + 64 * 1024; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = RssKiB(server.process->Pid());
    }
    EXPECT_LE(after, before + 64 * 1024) << "before " << before << " KiB";
}

}  // namespace
