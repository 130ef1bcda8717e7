// Serving against the real server and MariaDB: files found by name and through
// eq_doc / eq_pic rows, their headers, 404s, traversal through request values
// and through rows, byte ranges and conditions.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "files/serve_remove_fixture.hpp"

namespace {

using namespace filestest;
namespace fs = std::filesystem;

// Asks for files by name, without a database row, and checks the body and headers of each hit
// before trying names that must give 404.
TEST_F(ServeRemove, RawFilesAndTheirHeaders) {
    Dir().Write("uploads/file/page.html", "<script>alert(1)</script>");
    Dir().Write("uploads/file/data.weird", "bytes");
    Dir().Write("uploads/file/sub/inner.txt", "inner");
    struct Case {
        // The type is expected to follow from the extension: data.weird holds plain text, yet its
        // unknown ending gives application/octet-stream.
        std::string name;
        std::string type;
        // Empty for files that may be shown in place; only the HTML page is to be sent as an
        // attachment.
        std::string disposition;
    };
    for (const Case& c : std::vector<Case>{{"readme.txt", "text/plain; charset=utf-8", ""},
                                           {"page.html", "text/html; charset=utf-8", "attachment; filename=\"page.html\""},
                                           {"data.weird", "application/octet-stream", ""}}) {
        auto r = Get("/getfileraw/" + c.name);
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.body, Dir().Read("uploads/file/" + c.name));
        EXPECT_EQ(r.Header("Content-Type"), c.type) << c.name;
        EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << c.name;
        EXPECT_EQ(r.Header("Content-Disposition"), c.disposition) << c.name;
        // Only its presence is checked, since the files here carry whatever time they were
        // written.
        EXPECT_FALSE(r.Header("Last-Modified").empty());
    }
    ExpectNotFound(Get("/getfileraw/missing.txt"), "missing");
    ExpectNotFound(Get("/getfileraw/sub"), "a directory");
    // ".." between "\" separators never leaves the root: the file there is not found.
    ExpectNotFound(Get("/getfileraw/..%5C..%5Cconf%5Capp.ini"), "backslash climb");
    // Unlike the request before it, this one ends in a name that exists in the root, so it would
    // succeed if the climbing part were simply stripped.
    ExpectNotFound(Get("/getfileraw/..%5Creadme.txt"), "backslash climb to an existing name");
    // A link inside the root that points out is not followed.
    fs::create_symlink(Dir().path() / "conf/app.ini", Dir().path() / "uploads/file/settings.txt");
    ExpectNotFound(Get("/getfileraw/settings.txt"), "link out");
}

// The URL carries just a row id, and the row supplies the directory and file name. Those stored
// values must be held to the upload root just like names taken from a request.
TEST_F(ServeRemove, DocumentsAndImagesThroughRows) {
    Dir().Write("uploads/file/docs/abc.pdf", "%PDF-doc");
    Dir().Write("uploads/images/cam/p1.png", "full image");
    Dir().Write("uploads/thumbnail/cam/p1.png", "thumbnail");
    std::string doc = Doc("docs", "abc.pdf");
    std::string gone = Doc("docs", "gone.pdf");
    std::string climbing = Doc("../../conf", "app.ini");
    // Joined without a check, this row would lead to /etc/hostname, outside the store.
    std::string absolute = Doc("/etc", "hostname");
    std::string pic = Pic("cam", "p1.png");

    auto d = Get("/downloadfile/" + doc);
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.body, "%PDF-doc");
    EXPECT_EQ(d.Header("Content-Type"), "application/pdf");
    EXPECT_EQ(d.Header("X-Content-Type-Options"), "nosniff");
    // Separates a row without a file from the next request, which has no row at all; both must
    // look the same to the client.
    ExpectNotFound(Get("/downloadfile/" + gone), "row whose file is gone");
    ExpectNotFound(Get("/downloadfile/999999"), "no row");
    ExpectNotFound(Get("/downloadfile/" + climbing), "row climbing out");
    ExpectNotFound(Get("/downloadfile/" + absolute), "row with an absolute path");

    auto origin = Get("/getoriginimage/" + pic, "POST");
    EXPECT_EQ(origin.status, 200);
    EXPECT_EQ(origin.body, "full image");
    EXPECT_EQ(origin.Header("Content-Type"), "image/png");
    ExpectNotFound(Get("/getoriginimage/999999", "POST"), "no picture row");

    // The thumbnail, even when the full image is gone.
    fs::remove(Dir().path() / "uploads/images/cam/p1.png");
    // The full image was just deleted, so this body can only come from the thumbnail directory.
    auto thumb = Get("/getthumbnailimage/" + pic);
    EXPECT_EQ(thumb.status, 200);
    EXPECT_EQ(thumb.body, "thumbnail");
    // Without a thumbnail: the file named by the id in the image root, else not found.
    fs::remove(Dir().path() / "uploads/thumbnail/cam/p1.png");
    ExpectNotFound(Get("/getthumbnailimage/" + pic), "no thumbnail");
    Dir().Write("uploads/images/" + pic, "named by the id");
    EXPECT_EQ(Get("/getthumbnailimage/" + pic).body, "named by the id");
    // The picture row is added while the URL is being built. No file is named by its new id, so
    // the fallback cannot hide a climb that was followed.
    ExpectNotFound(Get("/getthumbnailimage/" + Pic("../../conf", "app.ini")), "picture row climbing out");
}

// Byte ranges and conditions on a served file of 20 bytes ("0123456789abcdefghij"),
// last modified at kFileDate.
struct RangeCase {
    // Used as the test's name suffix, which allows only letters, digits and underscores and no
    // duplicates.
    const char* name;
    testsupport::Headers headers;
    int status;
    // The exact bytes expected, empty for 304, 412 and 416.
    std::string body;
    std::string contentRange;
};
// Makes a failing case print its name instead of a dump of the struct's bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
class Ranges : public ServeRemove, public ::testing::WithParamInterface<RangeCase> {};

// Must stay the same moment as kFileDate: this one stamps the file, the other is compared with the
// header.
const std::time_t kFileTime = 1577880000;
const char kFileDate[] = "Wed, 01 Jan 2020 12:00:00 GMT";
const char kLater[] = "Fri, 01 Jan 2100 00:00:00 GMT";  // still to come
// Half a day after the file's time and already past, so a client with this date holds a current
// copy and gets 304.
const char kAfterTheFile[] = "Thu, 02 Jan 2020 00:00:00 GMT";
const char kEarlier[] = "Sat, 01 Jan 2000 00:00:00 GMT";

TEST_P(Ranges, SingleRangesAndConditions) {
    for (const char* file : {"uploads/file/range.txt", "uploads/file/docs/range.txt"}) {
        Dir().Write(file, "0123456789abcdefghij");
        // The first entry is the access time and the second the modification time; the second is
        // what Last-Modified reports.
        const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
        // A file with the wrong time would make the date cases meaningless, so a failure here ends
        // the test.
        ASSERT_EQ(::utimensat(AT_FDCWD, (Dir().path() / file).c_str(), times, 0), 0);
    }
    std::string doc = Doc("docs", "range.txt");
    for (const std::string& path : {std::string("/getfileraw/range.txt"), "/downloadfile/" + doc}) {
        // A copy is needed because the parameter is constant and the token has to be added for
        // each request.
        testsupport::Headers headers = GetParam().headers;
        headers.push_back({"token", Token()});
        auto r = client.Request("GET", "/authdata" + path, headers);
        EXPECT_EQ(r.status, GetParam().status) << path;
        EXPECT_EQ(r.body, GetParam().body) << path;
        EXPECT_EQ(r.Header("Content-Range"), GetParam().contentRange) << path;
        EXPECT_EQ(r.Header("Accept-Ranges"), "bytes") << path;
        EXPECT_EQ(r.Header("Last-Modified"), kFileDate) << path;
    }
}

// Conditions are weighed before ranges: a failed If-Unmodified-Since gives 412 even when a valid
// range is asked for. If-None-Match overrides If-Modified-Since, so the tag "x", which does not
// match, gives 200 where the date alone would give 304. If-Range with the file's own date allows
// the part, and another date brings the whole file. Dates that cannot be read, and an
// If-Modified-Since still to come, are ignored.
const RangeCase kRangesFiles[] = {
    RangeCase{"NoRange", {}, 200, "0123456789abcdefghij", ""},
    RangeCase{"First10", {{"Range", "bytes=0-9"}}, 206, "0123456789", "bytes 0-9/20"},
    RangeCase{"FromOn", {{"Range", "bytes=15-"}}, 206, "fghij", "bytes 15-19/20"},
    RangeCase{"Suffix", {{"Range", "bytes=-5"}}, 206, "fghij", "bytes 15-19/20"},
    RangeCase{"PastTheEnd", {{"Range", "bytes=5-100"}}, 206, "56789abcdefghij", "bytes 5-19/20"},
    RangeCase{"Unsatisfiable", {{"Range", "bytes=20-"}}, 416, "", "bytes */20"},
    RangeCase{"SeveralServeWhole", {{"Range", "bytes=0-1,5-6"}}, 200, "0123456789abcdefghij", ""},
    RangeCase{"OtherUnit", {{"Range", "items=0-1"}}, 200, "0123456789abcdefghij", ""},
    RangeCase{"Malformed", {{"Range", "bytes=9-3"}}, 200, "0123456789abcdefghij", ""},
    RangeCase{"NotModified", {{"If-Modified-Since", kFileDate}}, 304, "", ""},
    RangeCase{"NotModifiedSinceLater", {{"If-Modified-Since", kAfterTheFile}}, 304, "", ""},
    RangeCase{"Modified", {{"If-Modified-Since", kEarlier}}, 200, "0123456789abcdefghij", ""},
    RangeCase{"SinceADateToComeIsIgnored", {{"If-Modified-Since", kLater}}, 200, "0123456789abcdefghij", ""},
    RangeCase{"BadDate", {{"If-Modified-Since", "yesterday"}}, 200, "0123456789abcdefghij", ""},
    RangeCase{"NoneMatchWins", {{"If-None-Match", "\"x\""}, {"If-Modified-Since", kFileDate}}, 200,
              "0123456789abcdefghij", ""},
    RangeCase{"ChangedSince", {{"If-Unmodified-Since", kEarlier}}, 412, "", ""},
    RangeCase{"UnchangedSince", {{"If-Unmodified-Since", kFileDate}}, 200, "0123456789abcdefghij", ""},
    RangeCase{"UnchangedSinceBadDate", {{"If-Unmodified-Since", "never"}}, 200, "0123456789abcdefghij", ""},
    RangeCase{"ChangedSinceBeforeARange", {{"If-Unmodified-Since", kEarlier}, {"Range", "bytes=0-1"}}, 412, "", ""},
    RangeCase{"IfRangeOfTheSameVersion", {{"Range", "bytes=0-1"}, {"If-Range", kFileDate}}, 206, "01",
              "bytes 0-1/20"},
    RangeCase{"IfRangeOfAnotherVersion", {{"Range", "bytes=0-1"}, {"If-Range", kEarlier}}, 200,
              "0123456789abcdefghij", ""}};

// Makes one test for each entry of the array, so a new case needs only a new entry with its own
// name.
INSTANTIATE_TEST_SUITE_P(
    Files, Ranges,
    ::testing::ValuesIn(kRangesFiles),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeRemove, RangesOfALargeFileAndOfTheSameVersion) {
    // Large enough that the part asked for below is 70002 bytes long and starts well inside the
    // file.
    std::string big(200000, 'a');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Dir().Write("uploads/file/big.bin", big);
    auto whole = Get("/getfileraw/big.bin");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, big);
    // If-Range repeats the Last-Modified just received, as a client resuming a download would. The
    // file has not changed since, so the part is sent and not the whole.
    auto part = client.Request("GET", "/authdata/getfileraw/big.bin",
                               {{"token", Token()}, {"Range", "bytes=100000-170001"}, {"If-Range", whole.Header("Last-Modified")}});
    EXPECT_EQ(part.status, 206);
    // substr takes a start and a length, while the header names the first and last byte, hence
    // 170001 - 100000 + 1.
    EXPECT_EQ(part.body, big.substr(100000, 70002));
    EXPECT_EQ(part.Header("Content-Range"), "bytes 100000-170001/200000");
    // A POST is served whole, its Range ignored.
    Dir().Write("uploads/images/cam/r.png", "0123456789");
    // The same Range on a GET would give 206 with two bytes.
    auto origin = client.Request("POST", "/authdata/getoriginimage/" + Pic("cam", "r.png"),
                                 {{"token", Token()}, {"Range", "bytes=0-1"}});
    EXPECT_EQ(origin.status, 200);
    EXPECT_EQ(origin.body, "0123456789");
}

}  // namespace
