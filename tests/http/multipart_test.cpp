// Multipart and urlencoded forms through the request context, on a router
// of the test's own served in this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "http/global_middlewares.hpp"
#include "http/multipart.hpp"
#include "http/router.hpp"
#include "support/http_client.hpp"
#include "support/inprocess_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::HttpClient;

// Runs a small router in this process and posts forms to it, well formed and broken, comparing the
// JSON its two handlers write with what was sent. MultipartBody and ManyParts write the bodies by
// hand, so the tests control each delimiter and header. FormTest starts one server and points
// TMPDIR at a directory it can count, which must happen before any upload spills; the suites
// derived from it share both. ReaderChunks goes round the server and feeds http::MultipartReader
// itself.
const std::string kBoundary = "----tmrBoundary7MA4YWxkTrZu0gW";

struct Part {
    // Not explicit, and with a default filename, so that nested braces of two strings make a field
    // and of three a file.
    Part(std::string n, std::string c, std::string f = "") : name(std::move(n)), content(std::move(c)), filename(std::move(f)) {}
    std::string name;
    std::string content;
    std::string filename;  // empty: a plain field
};

// Starts with a preamble, which a reader has to skip up to the first delimiter. Names and
// filenames go in unescaped, so they must hold no quote or line break, and content must not
// contain a line break followed by two dashes and the boundary, or the part would end there.
std::string MultipartBody(const std::vector<Part>& parts, const std::string& boundary = kBoundary) {
    std::string out = "preamble to ignore\r\n";
    for (const auto& p : parts) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + p.name + "\"";
        // The filename is what makes the part a file: without it, neither filename nor
        // Content-Type is written.
        if (!p.filename.empty()) out += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/octet-stream";
        out += "\r\n\r\n" + p.content + "\r\n";
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

// Each handler reports what the context gave it as JSON, so the tests can check parsing from the
// client's side. The caller owns the router and hands it to the server.
std::unique_ptr<http::Router> FormRouter() {
    auto r = std::make_unique<http::Router>();
    http::UseGlobalMiddlewares(*r);
    r->SetMode("release");
    // Behind a guard, as routes that take forms over 1 MiB are.
    auto checked = r->Group("");
    checked.UseGuard([](http::Context& c) { c.Next(); });
    // Writes nothing but a 200; the 400 that malformed forms get does not come from this handler.
    checked.POST("/upload", [](http::Context& c) {
        nlohmann::ordered_json out;
        for (const auto& f : c.FormFiles("file")) {
            // The first push_back turns the missing entry into an array, so a form without files
            // answers with no "files" key at all. The temporary file is looked up here, while the
            // request still holds it.
            out["files"].push_back({{"filename", f.Filename},
                                    {"size", f.Size},
                                    {"temp", f.TempPath()},
                                    {"tempExists", !f.TempPath().empty() && fs::exists(f.TempPath())},
                                    {"head", f.Bytes().substr(0, 6)}});
        }
        out["title"] = c.PostForm("title");
        out["missing"] = c.FormFile("nothing") == nullptr;
        c.Data(200, "application/json", out.dump());
    });
    r->POST("/fields", [](http::Context& c) {
        nlohmann::ordered_json out;
        out["query"] = c.Query("a");
        out["body"] = c.PostForm("a");
        // Looks in the query first and then in the body, unlike PostForm above, which reads the
        // body alone.
        out["value"] = c.FormValue("a");
        out["onlyBody"] = c.FormValue("b");
        // Comes after the other reads, so they report what the client sent and not this value.
        c.SetFormValue("a", "set");
        out["afterSet"] = c.FormValue("a");
        c.Data(200, "application/json", out.dump());
    });
    return r;
}

class FormTest : public ::testing::Test {
protected:
    // One temporary directory and one server for every suite of this file,
    // made before the first test and gone with the process.
    static void SetUpTestSuite() {
        // Runs once for each suite built on this class, Fields and Malformed included; the
        // inherited static pointer is already set on later calls, so they share the first server.
        if (server_) return;
        // Declared before the server, hence destroyed after it: the server is gone before its
        // directory is.
        static testsupport::TempDir tmp;
        // Temporary files of this process go where the test can watch them.
        setenv("TMPDIR", tmp.path().c_str(), 1);
        tmp_ = &tmp;
        // Made only after TMPDIR is set, since changing the environment must not race with threads
        // that may read it.
        static testsupport::InProcessServer server(FormRouter());
        server_ = &server;
    }
    // Counts direct entries of any kind. Needs tmp_, so it can be called only once the suite is
    // set up.
    static int TempFiles() {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp_->path())) ++n;
        return n;
    }
    // Neither pointer owns anything: both refer to the local statics of SetUpTestSuite and are
    // null until it has run.
    static testsupport::InProcessServer* server_;
    static testsupport::TempDir* tmp_;
};

testsupport::InProcessServer* FormTest::server_ = nullptr;
testsupport::TempDir* FormTest::tmp_ = nullptr;

TEST_F(FormTest, SmallUploadStaysInMemory) {
    HttpClient client(server_->Port());
    auto res = client.Request("POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}},
                              MultipartBody({{"title", "Farm report"}, {"file", "hello upload", "C:/docs/../report.txt"}}));
    ASSERT_EQ(res.status, 200) << res.body;
    auto j = nlohmann::json::parse(res.body);
    EXPECT_EQ(j["title"], "Farm report");
    EXPECT_EQ(j["missing"], true);
    ASSERT_EQ(j["files"].size(), 1u);
    EXPECT_EQ(j["files"][0]["filename"], "report.txt");
    // "hello upload" is 12 bytes, and head is its first 6, the space included.
    EXPECT_EQ(j["files"][0]["size"], 12);
    EXPECT_EQ(j["files"][0]["temp"], "");
    EXPECT_EQ(j["files"][0]["head"], "hello ");
}

TEST_F(FormTest, LargeUploadSpillsToATemporaryFileThatIsGoneAfterwards) {
    std::string big(http::kFormMemoryBytes + 1024 * 1024, 'x');
    // Six bytes replace six, so the length stays as it was and the start can be told from the
    // filler.
    big.replace(0, 6, "BIGONE");
    HttpClient client(server_->Port());
    // The boundary is quoted here and bare in the small upload; both spellings have to work.
    auto res = client.Request("POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=\"" + kBoundary + "\""}},
                              MultipartBody({{"file", "small one", "a.txt"}, {"file", big, "big.bin"}, {"title", "two"}}));
    ASSERT_EQ(res.status, 200) << res.body.substr(0, 200);
    auto j = nlohmann::json::parse(res.body);
    ASSERT_EQ(j["files"].size(), 2u);
    // The small file comes first and stays in memory: spilling is decided file by file, not for
    // the whole form.
    EXPECT_EQ(j["files"][0]["temp"], "");
    const auto& spilled = j["files"][1];
    EXPECT_EQ(spilled["size"], big.size());
    EXPECT_EQ(spilled["head"], "BIGONE");
    EXPECT_EQ(spilled["tempExists"], true);
    std::string temp = spilled["temp"];
    // Shows that TMPDIR was followed; otherwise the empty directory checked below would prove
    // nothing.
    EXPECT_EQ(fs::path(temp).parent_path(), tmp_->path());
    EXPECT_FALSE(fs::exists(temp)) << temp;
    EXPECT_EQ(TempFiles(), 0);
    EXPECT_EQ(j["title"], "two");
}

// One request to /fields and the four strings its answer must hold: query, postForm and value are
// for a, onlyBody is for b. An empty contentType means that the header is not sent.
struct FieldCase {
    std::string target;
    std::string contentType;
    std::string body;
    std::string query, postForm, value, onlyBody;
};

class Fields : public FormTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(Fields, FromTheQueryStringAndTheBody) {
    const auto& tc = GetParam();
    HttpClient client(server_->Port());
    testsupport::Headers headers;
    if (!tc.contentType.empty()) headers.emplace_back("Content-Type", tc.contentType);
    auto res = client.Request("POST", tc.target, headers, tc.body);
    ASSERT_EQ(res.status, 200) << res.body;
    auto j = nlohmann::json::parse(res.body);
    EXPECT_EQ(j["query"], tc.query);
    EXPECT_EQ(j["body"], tc.postForm);
    EXPECT_EQ(j["value"], tc.value);
    EXPECT_EQ(j["onlyBody"], tc.onlyBody);
    EXPECT_EQ(j["afterSet"], "set");
}

// The first row has a twice, and the first value wins. In the second, + becomes a space and the
// three escapes are the UTF-8 bytes of one character; with no query, value falls back to the body.
// The multipart row keeps the line break inside b, as only a delimiter ends a part.
INSTANTIATE_TEST_SUITE_P(
    Table, Fields,
    ::testing::Values(
        FieldCase{"/fields?a=q%20one&a=q2", "", "", "q one", "", "q one", ""},
        FieldCase{"/fields", "application/x-www-form-urlencoded", "a=b+ody&b=%E5%86%9C", "", "b ody", "b ody", "农"},
        FieldCase{"/fields?a=fromQuery", "application/x-www-form-urlencoded; charset=UTF-8", "a=fromBody&b=2", "fromQuery",
                  "fromBody", "fromQuery", "2"},
        FieldCase{"/fields?a=q", "multipart/form-data; boundary=" + kBoundary,
                  MultipartBody({{"a", "multi"}, {"b", "line1\r\nline2"}}), "q", "multi", "q", "line1\r\nline2"},
        FieldCase{"/fields?a=%zz&a=ok", "", "", "ok", "", "ok", ""}));

struct BadCase {
    // Used as the suffix of the test's name, where gtest takes only letters, digits and
    // underscores, and no name twice.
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
    EXPECT_EQ(TempFiles(), 0);
    // Sent through the same client, to show that the refusal did not stop the server from reading
    // a good form.
    auto ok = client.Request("POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}},
                             MultipartBody({{"title", "fine"}}));
    EXPECT_EQ(ok.status, 200);
}

// `parts` plain fields, each with `extra` bytes more in its part header.
std::string ManyParts(std::size_t parts, std::size_t extra) {
    std::string out;
    for (std::size_t i = 0; i < parts; ++i) {
        out += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n";
        if (extra > 0) out += "X-Pad: " + std::string(extra, 'p') + "\r\n";
        // The first line break ends the headers and the second belongs to the next delimiter, so
        // the content is empty.
        out += "\r\n\r\n";
    }
    return out + "--" + kBoundary + "--\r\n";
}

std::string Truncated() {
    // The end of the body after the content is 38 bytes: a line break, two dashes, the 30 bytes of
    // the boundary, two dashes and a line break. Cutting 40 therefore takes all of it and the last
    // two y's, and still leaves more than the memory budget.
    std::string body = MultipartBody({{"file", std::string(http::kFormMemoryBytes + 4096, 'y'), "big.bin"}});
    return body.substr(0, body.size() - 40);  // the closing boundary never comes
}

// badUrlEscape has the same %zz that a query gets away with in Fields; in a body it is refused. In
// partHeaderTooLarge the padding alone equals the limit, and the rest of the header takes it over.
// formHeadersTooLarge pads each part with half of the limit for one part and sends enough of them
// for the sum to pass the limit for the form.
INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(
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
                ManyParts(http::kMaxFormHeaderBytes / (http::kMaxPartHeaderBytes / 2) + 1, http::kMaxPartHeaderBytes / 2)}),
    [](const auto& info) { return info.param.name; });

// The reader itself, fed in pieces of every size: a delimiter split across
// two pieces is still found.
class ReaderChunks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReaderChunks, GivesTheSameFormWhateverThePieces) {
    std::string body = MultipartBody({{"name", "GetUsers"}, {"file", "ab\r\n--not-the-boundary\r\ncd", "x.bin"},
                                      {"empty", ""}, {"file", "", "empty.txt"}});
    // The first file has 26 bytes against a budget of 8; its content also holds a line break and
    // two dashes, which look like a delimiter at first.
    http::MultipartReader reader(kBoundary, 8);  // tiny budget: the first file spills
    for (std::size_t i = 0; i < body.size(); i += GetParam()) reader.Feed(std::string_view(body).substr(i, GetParam()));
    http::MultipartForm form = reader.Finish();
    EXPECT_EQ(form.Values["name"], std::vector<std::string>{"GetUsers"});
    EXPECT_EQ(form.Values["empty"], std::vector<std::string>{""});
    ASSERT_EQ(form.Files["file"].size(), 2u);
    const auto& first = form.Files["file"][0];
    EXPECT_EQ(first.Bytes(), "ab\r\n--not-the-boundary\r\ncd");
    EXPECT_FALSE(first.TempPath().empty());
    EXPECT_EQ(form.Files["file"][1].Size, 0u);
    // The path is saved first, because first refers into the form that the next line replaces.
    std::string temp = first.TempPath();
    form = http::MultipartForm();
    EXPECT_FALSE(fs::exists(temp));
}

// At the limits a form is still read.
TEST_F(FormTest, AFormAtItsLimitsIsRead) {
    HttpClient client(server_->Port());
    auto res = client.Request("POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}},
                              ManyParts(http::kMaxFormParts, 0));
    EXPECT_EQ(res.status, 200) << res.body;
}

// A delimiter with its leading line break is 34 bytes here, so sizes up to 31 split each one,
// while 4096 takes the whole body in one call.
INSTANTIATE_TEST_SUITE_P(Sizes, ReaderChunks, ::testing::Values(1, 2, 5, 31, 4096));

}  // namespace
