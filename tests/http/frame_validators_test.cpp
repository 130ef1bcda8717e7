// Conditional and range requests on the real server's static mounts.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <tuple>

#include "http/frame_fixture.hpp"
#include "support/http_client.hpp"
#include "support/server_suite.hpp"

namespace {

using frametest::FrameTest;
using frametest::kFileDate;
using testsupport::Headers;
using testsupport::HttpClient;
// Conditional and range requests on every mount, answered as the downloads
// answer them.
struct ValidatorCase {
    // Ends up in the generated test name, so keep it to letters, digits and underscores and
    // distinct within the table.
    const char* name;
    std::string method;
    Headers headers;
    int status;
    // Which part of the file the answer should carry; the test turns it into bytes by reading the
    // file itself.
    enum class Body { Whole, None, FirstFour } body;
    std::string contentRange;  // "N" stands for the file's size
};
// GoogleTest picks this overload up through the argument's namespace, so a failure prints the
// case's name and not a dump of the struct's bytes.
void PrintTo(const ValidatorCase& c, std::ostream* os) { *os << c.name; }

struct MountedFile {
    std::string target;
    std::string file;  // under the program directory
};

class Validators : public FrameTest, public ::testing::WithParamInterface<std::tuple<MountedFile, ValidatorCase>> {};

TEST_P(Validators, AnswerConditionalAndRangeRequests) {
    const auto& [mounted, tc] = GetParam();
    const std::string whole = TheServer().program.dir().Read(mounted.file);
    HttpClient client(Port());
    auto res = client.Request(tc.method, mounted.target, tc.headers);
    EXPECT_EQ(res.status, tc.status);
    // The expectation is built from the file on disk, so the fixture's content can change without
    // touching the table, as long as FirstFour still has four bytes to take.
    std::string body = tc.body == ValidatorCase::Body::Whole ? whole
                       : tc.body == ValidatorCase::Body::FirstFour ? whole.substr(0, 4)
                                                                    : "";
    if (tc.method == "HEAD") body.clear();
    EXPECT_EQ(res.body, body);
    std::string range = tc.contentRange;
    if (auto n = range.find('N'); n != std::string::npos) range.replace(n, 1, std::to_string(whole.size()));
    EXPECT_EQ(res.Header("Content-Range"), range);
    // Checked for every status, so 304, 412 and 416 must carry the file's date and Accept-Ranges
    // just as 200 and 206 do.
    EXPECT_EQ(res.Header("Last-Modified"), kFileDate);
    EXPECT_EQ(res.Header("Accept-Ranges"), "bytes");
}

// The table needs kFileDate to lie strictly between this date and kBeforeTheFile, since the
// expected statuses follow from that order.
const char kAfterTheFile[] = "Thu, 02 Jan 2020 00:00:00 GMT";
const char kBeforeTheFile[] = "Sat, 01 Jan 2000 00:00:00 GMT";
// Must stay ahead of the server's clock: a date in the future is not a valid If-Modified-Since, so
// the header is ignored and the whole file comes back, where kAfterTheFile gives 304.
const char kToCome[] = "Fri, 01 Jan 2100 00:00:00 GMT";
using Body = ValidatorCase::Body;

// The last two targets reach the same file by different paths, so both must give the same answers.
const MountedFile kMountedFiles[] = {MountedFile{"/", "dist/index.html"},
                                     MountedFile{"/static/js/app.js", "dist/static/js/app.js"},
                                     MountedFile{"/file/readme.txt", "uploads/file/readme.txt"},
                                     MountedFile{"/uploads/file/readme.txt", "uploads/file/readme.txt"}};

// The last row holds only while each mounted file has at most 100000 bytes; a longer one would
// satisfy "bytes=100000-" and answer 206. A failed If-Range drops the range and sends the whole
// file, not an error.
const ValidatorCase kValidatorCases[] = {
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
    ValidatorCase{"Unsatisfiable", "GET", {{"Range", "bytes=100000-"}}, 416, Body::None, "bytes */N"}};

// Every target meets every case: 4 targets by 11 cases make 44 tests, and a new row in either
// table extends the product.
INSTANTIATE_TEST_SUITE_P(
    Mounts, Validators,
    ::testing::Combine(::testing::ValuesIn(kMountedFiles), ::testing::ValuesIn(kValidatorCases)),
    [](const auto& info) {
        std::string name = "at";
        // Test names may hold only letters, digits and underscores, so "/file/readme.txt" with
        // "Plain" gives "at_file_readme_txt_Plain". Two targets that differ only in punctuation
        // would collide. The cast keeps isalnum defined for bytes above 127.
        for (char ch : std::get<0>(info.param).target) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name + "_" + std::get<1>(info.param).name;
    });

}  // namespace
