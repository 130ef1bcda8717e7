// Multipart and urlencoded forms through the request context, on a router of
// the test's own served in this process: in memory or spilled, their fields,
// their limits, and the reader fed in pieces.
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

// Posts forms to the server shared through FormTest and checks the JSON it answers with, then
// drives http::MultipartReader directly, without HTTP. The upload tests build a body, send it,
// compare what the handler saw and, where a file spilled, look at the directory again after the
// answer. Fields runs one table row per test against /fields, while ReaderChunks varies only the
// size of the pieces. The large upload expects an empty temporary directory at its end, so tests
// sharing that directory must leave nothing in it.
TEST_F(FormTest, SmallUploadStaysInMemory) {
    HttpClient client(server_->Port());
    auto res = client.Request("POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}},
                              MultipartBody({{"title", "Farm report"}, {"file", "hello upload", "C:/docs/../report.txt"}}));
    ASSERT_EQ(res.status, 200) << res.body;
    auto j = testsupport::ParseJson(res.body);
    EXPECT_EQ(j["title"], "Farm report");
    EXPECT_EQ(j["missing"], true);
    // Asserted, not just expected, because the checks below index element 0.
    ASSERT_EQ(j["files"].size(), 1u);
    // The client sent a path; only its last component reaches the handler.
    EXPECT_EQ(j["files"][0]["filename"], "report.txt");
    EXPECT_EQ(j["files"][0]["size"], 12);
    EXPECT_EQ(j["files"][0]["temp"], "");
    EXPECT_EQ(j["files"][0]["head"], "hello ");
}

TEST_F(FormTest, LargeUploadSpillsToATemporaryFileThatIsGoneAfterwards) {
    // A whole MiB over the memory budget, so this file cannot stay in memory whatever else the
    // form holds.
    std::string big(http::kFormMemoryBytes + 1024 * 1024, 'x');
    big.replace(0, 6, "BIGONE");
    HttpClient client(server_->Port());
    auto res = client.Request("POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=\"" + kBoundary + "\""}},
                              MultipartBody({{"file", "small one", "a.txt"}, {"file", big, "big.bin"}, {"title", "two"}}));
    ASSERT_EQ(res.status, 200) << res.body.substr(0, 200);
    auto j = testsupport::ParseJson(res.body);
    ASSERT_EQ(j["files"].size(), 2u);
    EXPECT_EQ(j["files"][0]["temp"], "");
    const auto& spilled = j["files"][1];
    EXPECT_EQ(spilled["size"], big.size());
    EXPECT_EQ(spilled["head"], "BIGONE");
    // Taken while the handler ran. The same path is looked up again below, after the answer, and
    // must be gone by then.
    EXPECT_EQ(spilled["tempExists"], true);
    std::string temp = spilled["temp"];
    EXPECT_EQ(fs::path(temp).parent_path(), tmp_->path());
    EXPECT_FALSE(fs::exists(temp)) << temp;
    EXPECT_EQ(TempFiles(), 0);
    EXPECT_EQ(j["title"], "two");
}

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
    // An empty contentType sends no such header at all, rather than one with an empty value.
    if (!tc.contentType.empty()) headers.emplace_back("Content-Type", tc.contentType);
    auto res = client.Request("POST", tc.target, headers, tc.body);
    ASSERT_EQ(res.status, 200) << res.body;
    auto j = testsupport::ParseJson(res.body);
    EXPECT_EQ(j["query"], tc.query);
    EXPECT_EQ(j["body"], tc.postForm);
    EXPECT_EQ(j["value"], tc.value);
    EXPECT_EQ(j["onlyBody"], tc.onlyBody);
    EXPECT_EQ(j["afterSet"], "set");
}

// In the third row a stands in both places: query is fromQuery, postForm is fromBody, and value
// takes the query's; b is only in the body, so onlyBody is 2. In the last row the pair with the
// broken escape is passed over and the next a, ok, is used. The rows are built during static
// initialization, so kBoundary must be initialized before them.
const FieldCase kFieldsTable[] = {
    FieldCase{"/fields?a=q%20one&a=q2", "", "", "q one", "", "q one", ""},
    FieldCase{"/fields", "application/x-www-form-urlencoded", "a=b+ody&b=%E5%86%9C", "", "b ody", "b ody", "农"},
    FieldCase{"/fields?a=fromQuery", "application/x-www-form-urlencoded; charset=UTF-8", "a=fromBody&b=2", "fromQuery",
              "fromBody", "fromQuery", "2"},
    FieldCase{"/fields?a=q", "multipart/form-data; boundary=" + kBoundary,
              MultipartBody({{"a", "multi"}, {"b", "line1\r\nline2"}}), "q", "multi", "q", "line1\r\nline2"},
    FieldCase{"/fields?a=%zz&a=ok", "", "", "ok", "", "ok", ""}};

INSTANTIATE_TEST_SUITE_P(
    Table, Fields,
    ::testing::ValuesIn(kFieldsTable));

// The reader itself, fed in pieces of every size: a delimiter split across
// two pieces is still found.
class ReaderChunks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReaderChunks, GivesTheSameFormWhateverThePieces) {
    std::string body = MultipartBody({{"name", "GetUsers"}, {"file", "ab\r\n--not-the-boundary\r\ncd", "x.bin"},
                                      {"empty", ""}, {"file", "", "empty.txt"}});
    http::MultipartReader reader(kBoundary, 8);  // tiny budget: the first file spills
    // substr shortens the last piece to what is left, so a size that does not divide the body
    // needs no special case.
    for (std::size_t i = 0; i < body.size(); i += GetParam()) reader.Feed(std::string_view(body).substr(i, GetParam()));
    http::MultipartForm form = reader.Finish();
    EXPECT_EQ(form.Values["name"], std::vector<std::string>{"GetUsers"});
    EXPECT_EQ(form.Values["empty"], std::vector<std::string>{""});
    ASSERT_EQ(form.Files["file"].size(), 2u);
    const auto& first = form.Files["file"][0];
    EXPECT_EQ(first.Bytes(), "ab\r\n--not-the-boundary\r\ncd");
    EXPECT_FALSE(first.TempPath().empty());
    EXPECT_EQ(form.Files["file"][1].Size, 0u);
    // Copied because first refers into form, which the next line overwrites; dropping the form's
    // contents is what deletes the file.
    std::string temp = first.TempPath();
    form = http::MultipartForm();
    EXPECT_FALSE(fs::exists(temp));
}

// At the limits a form is still read.
TEST_F(FormTest, AFormAtItsLimitsIsRead) {
    // Exactly kMaxFormParts parts, without header padding: the limit itself is still allowed.
    HttpClient client(server_->Port());
    auto res = client.Request("POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=" + kBoundary}},
                              ManyParts(http::kMaxFormParts, 0));
    EXPECT_EQ(res.status, 200) << res.body;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReaderChunks, ::testing::Values(1, 2, 5, 31, 4096));

}  // namespace
