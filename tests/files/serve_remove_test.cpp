// Serving and removal against the real server and MariaDB: files found by
// name and through eq_doc / eq_pic rows, their headers, 404s, traversal
// through request values and through rows, and the removals.
#include <fcntl.h>
#include <sys/stat.h>

#include "files/files_env.hpp"

namespace {

using namespace filestest;
namespace fs = std::filesystem;

// Runs tests against one real server process and its MariaDB database. The first suite to start
// inserts the named statements and the trigger and then launches the server; later suites, those
// derived from this class included, reuse it through server_. Before each test the rows are
// cleared but the files are not, so a test writes the files it needs and then adds rows pointing
// at them with Doc or Pic. Requests go through Get and PostJson, and the results are checked in
// the answer, on disk and in the tables.
class ServeRemove : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The derived suites Ranges and RemoveImage run this set-up again. Without the early
        // return the second run would try to create a trigger that already exists.
        if (server_) return;
        // The sqlname values are what the tests send as "name" to /removeimage. pic_delete removes
        // its row, pic_bad fails because its table does not exist, and pic_mark succeeds but
        // leaves the row in place.
        testsupport::SharedDatabase().Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES"
            "('pic_delete', 'DELETE FROM eq_pic WHERE id = ?', 'id', 1),"
            "('pic_bad', 'DELETE FROM nosuch WHERE id = ?', 'id', 1),"
            "('pic_mark', 'UPDATE eq_pic SET picclass = ''removed'' WHERE id = ?', 'id', 1);"
            // A row whose delete the database refuses.
            "CREATE TRIGGER eq_doc_locked BEFORE DELETE ON eq_doc FOR EACH ROW "
            "IF OLD.docname = 'locked' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row locked'; END IF;");
        server_ = new testsupport::RunningServer(StoreSettings());
    }
    void SetUp() override {
        // The trigger keeps the locked rows; no test counts them.
        testsupport::SharedDatabase().Exec("DELETE FROM eq_pic; DELETE FROM eq_doc WHERE docname <> 'locked';");
    }

    static const testsupport::TempDir& Dir() { return server_->program.dir(); }
    // Runs the insert and returns the highest id of the table it went to, chosen by looking for
    // "eq_doc" in the SQL text. This is the new row only while ids ascend and nothing else inserts
    // at the same time.
    static std::string Id(const std::string& insert) {
        testsupport::SharedDatabase().Exec(insert);
        return Column("SELECT MAX(id) FROM " + std::string(insert.find("eq_doc") != std::string::npos ? "eq_doc" : "eq_pic"))
            .at(0);
    }
    // Adds a document row and returns its id as text, ready to be put in a URL. The values are
    // pasted into the SQL, so they must hold no quotes. Passing "locked" as docname makes a row
    // that cannot be deleted.
    static std::string Doc(const std::string& docpath, const std::string& name, const std::string& docname = "d") {
        return Id("INSERT INTO eq_doc (docname, docpath, newdocname) VALUES ('" + docname + "', '" + docpath + "', '" +
                  name + "')");
    }
    // The same picpath and name serve for two files: the full image under uploads/images and the
    // thumbnail under uploads/thumbnail.
    static std::string Pic(const std::string& picpath, const std::string& name) {
        return Id("INSERT INTO eq_pic (picpath, newpicname) VALUES ('" + picpath + "', '" + name + "')");
    }

    // The method can be changed because the tests call /getoriginimage with POST and the other
    // serving routes with GET.
    testsupport::HttpResponse Get(const std::string& path, const std::string& method = "GET") {
        return client.Request(method, "/authdata" + path, {{"token", Token()}});
    }
    // Expects HTTP 200 even for a refused removal, since failures are told in "msg" and "data" of
    // the body. Parsing has exceptions turned off, so a body that is not JSON gives a discarded
    // value instead of throwing here.
    json PostJson(const std::string& path, const std::string& body) {
        auto r = client.Request("POST", "/authdata" + path, {{"token", Token()}, {"Content-Type", "application/json"}},
                                body);
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false);
    }
    // A missing file, a directory, a missing row and a path out of the root must all give this
    // same answer, so the reply does not tell which it was. The label in what shows which request
    // failed.
    static void ExpectNotFound(const testsupport::HttpResponse& r, const std::string& what) {
        EXPECT_EQ(r.status, 404) << what;
        EXPECT_EQ(r.body, "404 page not found\n") << what;
        EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << what;
    }

    // Built anew for each test, as GoogleTest makes a new fixture object every time. It reads the
    // port from server_, so the suite set-up must have run first.
    testsupport::HttpClient client{static_cast<unsigned short>(server_->Port())};
    static testsupport::RunningServer* server_;
};
// Starts as null, which is how SetUpTestSuite knows that no server is running yet.
testsupport::RunningServer* ServeRemove::server_ = nullptr;

TEST_F(ServeRemove, RawFilesAndTheirHeaders) {
    // The page holds a script to show why HTML is sent as an attachment: a browser then saves it
    // instead of running it.
    Dir().Write("uploads/file/page.html", "<script>alert(1)</script>");
    Dir().Write("uploads/file/data.weird", "bytes");
    Dir().Write("uploads/file/sub/inner.txt", "inner");
    struct Case {
        std::string name;
        std::string type;
        std::string disposition;
    };
    // Covers a known text type, a type that must be downloaded and an unknown extension, which
    // falls back to application/octet-stream. The file readme.txt is not written here, so it must
    // already be in the store.
    for (const Case& c : std::vector<Case>{{"readme.txt", "text/plain; charset=utf-8", ""},
                                           {"page.html", "text/html; charset=utf-8", "attachment; filename=\"page.html\""},
                                           {"data.weird", "application/octet-stream", ""}}) {
        auto r = Get("/getfileraw/" + c.name);
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.body, Dir().Read("uploads/file/" + c.name));
        EXPECT_EQ(r.Header("Content-Type"), c.type) << c.name;
        EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << c.name;
        EXPECT_EQ(r.Header("Content-Disposition"), c.disposition) << c.name;
        EXPECT_FALSE(r.Header("Last-Modified").empty());
    }
    ExpectNotFound(Get("/getfileraw/missing.txt"), "missing");
    // The directory exists because inner.txt was written into it above, so this differs from a
    // name that is missing.
    ExpectNotFound(Get("/getfileraw/sub"), "a directory");
    // ".." between "\" separators never leaves the root: the file there is not found.
    ExpectNotFound(Get("/getfileraw/..%5C..%5Cconf%5Capp.ini"), "backslash climb");
    // %5C is a backslash. Since readme.txt does exist in the root, dropping the leading "..\"
    // would find it and answer 200; the 404 shows that the name is not reduced that way.
    ExpectNotFound(Get("/getfileraw/..%5Creadme.txt"), "backslash climb to an existing name");
    // A link inside the root that points out is not followed.
    fs::create_symlink(Dir().path() / "conf/app.ini", Dir().path() / "uploads/file/settings.txt");
    ExpectNotFound(Get("/getfileraw/settings.txt"), "link out");
}

TEST_F(ServeRemove, DocumentsAndImagesThroughRows) {
    Dir().Write("uploads/file/docs/abc.pdf", "%PDF-doc");
    Dir().Write("uploads/images/cam/p1.png", "full image");
    Dir().Write("uploads/thumbnail/cam/p1.png", "thumbnail");
    std::string doc = Doc("docs", "abc.pdf");
    std::string gone = Doc("docs", "gone.pdf");
    // Two steps up from uploads/file is the program directory, so this row points at conf/app.ini,
    // outside the upload root.
    std::string climbing = Doc("../../conf", "app.ini");
    std::string absolute = Doc("/etc", "hostname");
    std::string pic = Pic("cam", "p1.png");

    auto d = Get("/downloadfile/" + doc);
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.body, "%PDF-doc");
    EXPECT_EQ(d.Header("Content-Type"), "application/pdf");
    EXPECT_EQ(d.Header("X-Content-Type-Options"), "nosniff");
    // The row exists but its file was never written, so finding the row alone must not give a 200.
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
    auto thumb = Get("/getthumbnailimage/" + pic);
    EXPECT_EQ(thumb.status, 200);
    EXPECT_EQ(thumb.body, "thumbnail");
    // Without a thumbnail: the file named by the id in the image root, else not found.
    fs::remove(Dir().path() / "uploads/thumbnail/cam/p1.png");
    ExpectNotFound(Get("/getthumbnailimage/" + pic), "no thumbnail");
    // The file is named by the bare id, without a subdirectory or extension: for id 7 it is
    // uploads/images/7.
    Dir().Write("uploads/images/" + pic, "named by the id");
    EXPECT_EQ(Get("/getthumbnailimage/" + pic).body, "named by the id");
    // The new row has an id of its own, so the file named by the earlier id cannot answer for it.
    ExpectNotFound(Get("/getthumbnailimage/" + Pic("../../conf", "app.ini")), "picture row climbing out");
}

TEST_F(ServeRemove, RemovePicByName) {
    // Writes the same base name in the subdirectory and in the root, each with a thumbnail. The
    // checks can then tell whether a removal touched just the pair that was named.
    auto place = [&] {
        Dir().Write("uploads/images/cam/p2.png", "image");
        Dir().Write("uploads/thumbnail/cam/p2.png", "thumb");
        Dir().Write("uploads/images/p2.png", "root image");
        Dir().Write("uploads/thumbnail/p2.png", "root thumb");
    };
    auto exists = [&](const std::string& rel) { return fs::exists(Dir().path() / rel); };
    place();
    std::string pic = Pic("cam", "p2.png");

    // No statement under "name": nothing runs, nothing goes.
    EXPECT_EQ(PostJson("/removeimage", R"({"name":"","picname":"cam/p2.png","params":[1]})"),
              (json{{"code", 200}, {"msg", "ok"}, {"data", nullptr}}));
    // The request did name an existing image, so its survival shows that an empty statement name
    // stops the file removal too.
    EXPECT_TRUE(exists("uploads/images/cam/p2.png"));

    // The statement and both files of the subdirectory.
    json ok = PostJson("/removeimage", R"({"name":"pic_delete","picname":"cam/p2.png","params":[)" + pic + "]}");
    EXPECT_EQ(ok["code"], 200);
    // The id in "params" is bound to the statement's placeholder, so exactly the row made by Pic
    // is deleted.
    EXPECT_EQ(ok["data"]["RowsAffected"], 1) << ok.dump();
    EXPECT_FALSE(exists("uploads/images/cam/p2.png"));
    EXPECT_FALSE(exists("uploads/thumbnail/cam/p2.png"));
    // Only the path with its subdirectory was asked for; a removal by base name alone would have
    // taken this file as well.
    EXPECT_TRUE(exists("uploads/images/p2.png"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_pic"), (std::vector<std::string>{"0"}));

    // A failing statement: the files go all the same, the answer is the failure.
    place();
    // pic_bad deletes from a table that does not exist, which MariaDB reports as error 1146. By
    // now no eq_pic row is left, so nothing keeps the files.
    json failed = PostJson("/removeimage", R"({"name":"pic_bad","picname":"p2.png","params":["1"]})");
    EXPECT_EQ(failed["msg"], "fail");
    EXPECT_TRUE(failed["data"].get<std::string>().starts_with("Error 1146: ")) << failed.dump();
    EXPECT_FALSE(exists("uploads/images/p2.png"));
    EXPECT_FALSE(exists("uploads/thumbnail/p2.png"));
    EXPECT_TRUE(exists("uploads/images/cam/p2.png"));

    // Climbing out removes nothing; the statement still decides the answer.
    for (const char* picname : {"../file/readme.txt", "..\\\\file\\\\readme.txt", "/etc/hostname"}) {
        // The doubled backslashes pass through two layers: the C++ literal leaves "..\\file" in
        // the body, and JSON decoding turns that into "..\file". The parameter 0 matches no row,
        // so the statement succeeds with 0 rows affected.
        json climbed = PostJson("/removeimage", std::string(R"({"name":"pic_delete","picname":")") + picname +
                                                    R"(","params":[0]})");
        EXPECT_EQ(climbed["code"], 200) << picname;
        EXPECT_EQ(climbed["data"]["RowsAffected"], 0) << picname;
    }
    // From uploads/images, "../file/readme.txt" leads to this file, so it would be gone if the
    // climb had been followed.
    EXPECT_TRUE(exists("uploads/file/readme.txt"));
    // A directory is never removed.
    fs::create_directories(Dir().path() / "uploads/images/dir.png");
    PostJson("/removeimage", R"({"name":"pic_delete","picname":"dir.png","params":[0]})");
    EXPECT_TRUE(exists("uploads/images/dir.png"));
}

TEST_F(ServeRemove, RemoveFileByName) {
    Dir().Write("uploads/file/docs/r1.txt", "one");
    std::string doc = Doc("docs", "r1.txt");
    // The route takes just the id and an empty body; where the file lies comes from the row.
    // Success means that both the file and the row are gone.
    EXPECT_EQ(PostJson("/removefile/" + doc, ""), (json{{"code", 200}, {"msg", "ok"}, {"data", "OK"}}));
    EXPECT_FALSE(fs::exists(Dir().path() / "uploads/file/docs/r1.txt"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc WHERE id = " + doc), (std::vector<std::string>{"0"}));

    // No row; a row whose file is gone (the row stays); a row that climbs out.
    json none = PostJson("/removefile/999999", "");
    EXPECT_EQ(none["msg"], "fail");
    std::string gone = Doc("docs", "gone.txt");
    json missing = PostJson("/removefile/" + gone, "");
    // The message holds the path joined from the upload root, docpath and newdocname, relative to
    // the program directory.
    EXPECT_EQ(missing, (json{{"code", 200},
                             {"msg", "fail"},
                             {"data", "remove uploads/file/docs/gone.txt: no such file or directory"}}));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc WHERE id = " + gone), (std::vector<std::string>{"1"}));
    std::string climbing = Doc("..", "readme.txt");
    EXPECT_EQ(PostJson("/removefile/" + climbing, "")["msg"], "fail");
    // The row means uploads/readme.txt, one level above the root. Checking the file of that name
    // inside the root catches a removal that merely drops the "..".
    EXPECT_TRUE(fs::exists(Dir().path() / "uploads/file/readme.txt"));

    // The file went but the row delete failed: a failure, not "OK".
    Dir().Write("uploads/file/docs/locked.txt", "locked");
    // The third argument sets docname to the value the trigger refuses, so the file can be removed
    // but the row cannot.
    std::string locked = Doc("docs", "locked.txt", "locked");
    json refused = PostJson("/removefile/" + locked, "");
    EXPECT_EQ(refused["msg"], "fail");
    // 1644 is the number MariaDB gives an error raised by SIGNAL with state 45000; the text is the
    // trigger's MESSAGE_TEXT.
    EXPECT_EQ(refused["data"], "Error 1644: row locked") << refused.dump();
}

// Byte ranges and conditions on a served file of 20 bytes ("0123456789abcdefghij"),
// last modified at kFileDate.
struct RangeCase {
    // Becomes part of the test name, so it must be unique in the list and made of letters and
    // digits.
    const char* name;
    testsupport::Headers headers;
    int status;
    std::string body;
    // Empty when the answer should carry no Content-Range.
    std::string contentRange;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RangeCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
// Takes the server and helpers from ServeRemove and adds GetParam, so each case runs as a test of
// its own.
class Ranges : public ServeRemove, public ::testing::WithParamInterface<RangeCase> {};

// The same instant as kFileDate, in seconds since 1970. The two must be changed together, or the
// Last-Modified and "not modified" checks fail.
const std::time_t kFileTime = 1577880000;
const char kFileDate[] = "Wed, 01 Jan 2020 12:00:00 GMT";
const char kLater[] = "Fri, 01 Jan 2100 00:00:00 GMT";  // still to come
const char kAfterTheFile[] = "Thu, 02 Jan 2020 00:00:00 GMT";
const char kEarlier[] = "Sat, 01 Jan 2000 00:00:00 GMT";

TEST_P(Ranges, SingleRangesAndConditions) {
    for (const char* file : {"uploads/file/range.txt", "uploads/file/docs/range.txt"}) {
        Dir().Write(file, "0123456789abcdefghij");
        const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
        // The time is set after writing, since the write itself would set it to now. Whole seconds
        // are used because HTTP dates carry no fractions.
        ASSERT_EQ(::utimensat(AT_FDCWD, (Dir().path() / file).c_str(), times, 0), 0);
    }
    std::string doc = Doc("docs", "range.txt");
    // Each case runs by file name and through a row, so both routes must treat ranges and
    // conditions alike.
    for (const std::string& path : {std::string("/getfileraw/range.txt"), "/downloadfile/" + doc}) {
        testsupport::Headers headers = GetParam().headers;
        headers.push_back({"token", Token()});
        auto r = client.Request("GET", "/authdata" + path, headers);
        EXPECT_EQ(r.status, GetParam().status) << path;
        EXPECT_EQ(r.body, GetParam().body) << path;
        EXPECT_EQ(r.Header("Content-Range"), GetParam().contentRange) << path;
        // This and Last-Modified are expected on every status in the table, 304, 412 and 416
        // included.
        EXPECT_EQ(r.Header("Accept-Ranges"), "bytes") << path;
        EXPECT_EQ(r.Header("Last-Modified"), kFileDate) << path;
    }
}

// Positions count from 0 and both ends are included. With 20 bytes, "bytes=-5" starts at 20 - 5 =
// 15 and ends at 19, "bytes=5-100" is cut to 5-19, and "bytes=20-" starts past the last byte and
// gives 416. A range that is malformed, in another unit or one of several is ignored, and the
// whole file is sent.
INSTANTIATE_TEST_SUITE_P(
    Files, Ranges,
    ::testing::Values(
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
                  "0123456789abcdefghij", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeRemove, RangesOfALargeFileAndOfTheSameVersion) {
    std::string big(200000, 'a');
    // The letters repeat every 26 bytes, so a part taken from a wrong offset nearly always
    // differs. Position 100000 holds 'e', as 100000 % 26 is 4.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Dir().Write("uploads/file/big.bin", big);
    auto whole = Get("/getfileraw/big.bin");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, big);
    auto part = client.Request("GET", "/authdata/getfileraw/big.bin",
                               {{"token", Token()}, {"Range", "bytes=100000-170001"}, {"If-Range", whole.Header("Last-Modified")}});
    EXPECT_EQ(part.status, 206);
    // Both ends count, so the length is 170001 - 100000 + 1 = 70002.
    EXPECT_EQ(part.body, big.substr(100000, 70002));
    EXPECT_EQ(part.Header("Content-Range"), "bytes 100000-170001/200000");
    // A POST is served whole, its Range ignored.
    Dir().Write("uploads/images/cam/r.png", "0123456789");
    auto origin = client.Request("POST", "/authdata/getoriginimage/" + Pic("cam", "r.png"),
                                 {{"token", Token()}, {"Range", "bytes=0-1"}});
    EXPECT_EQ(origin.status, 200);
    EXPECT_EQ(origin.body, "0123456789");
}

TEST_F(ServeRemove, EqualContentSharesOneFileUntilItsLastRow) {
    auto exists = [&](const std::string& rel) { return fs::exists(Dir().path() / rel); };
    Dir().Write("uploads/file/docs/same.txt", "same");
    std::string first = Doc("docs", "same.txt");
    std::string second = Doc("docs/", "same.txt");  // the same file, written another way
    // Names a file that is never written. It shares only the base name with the others, so it must
    // not count as a user of docs/same.txt.
    std::string elsewhere = Doc("other", "same.txt");
    EXPECT_EQ(PostJson("/removefile/" + first, "")["data"], "OK");
    EXPECT_TRUE(exists("uploads/file/docs/same.txt"));
    EXPECT_EQ(Get("/downloadfile/" + second).body, "same");
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc WHERE id = " + first), (std::vector<std::string>{"0"}));
    // The last row takes the file; a row of another subdirectory never kept it.
    EXPECT_EQ(PostJson("/removefile/" + second, "")["data"], "OK");
    EXPECT_FALSE(exists("uploads/file/docs/same.txt"));
    // This row's own file does not exist, so its removal fails even though the two before it
    // succeeded.
    EXPECT_EQ(PostJson("/removefile/" + elsewhere, "")["msg"], "fail");

    Dir().Write("uploads/images/cam/same.png", "image");
    Dir().Write("uploads/thumbnail/cam/same.png", "thumb");
    std::string a = Pic("cam", "same.png");
    std::string b = Pic("cam", "same.png");
    // The picname stays the same while the statement and the id change, so only the rows left in
    // eq_pic decide whether the files stay.
    auto remove = [&](const std::string& name, const std::string& id) {
        return PostJson("/removeimage", R"({"name":")" + name + R"(","picname":"cam/same.png","params":[)" + id + "]}");
    };
    EXPECT_EQ(remove("pic_delete", a)["code"], 200);
    EXPECT_TRUE(exists("uploads/images/cam/same.png"));
    EXPECT_TRUE(exists("uploads/thumbnail/cam/same.png"));
    EXPECT_EQ(Get("/getoriginimage/" + b, "POST").body, "image");
    // A failed statement leaves its own row, which alone does not keep the files.
    EXPECT_EQ(remove("pic_bad", b)["msg"], "fail");
    EXPECT_FALSE(exists("uploads/images/cam/same.png"));
    EXPECT_FALSE(exists("uploads/thumbnail/cam/same.png"));
}

// The route's id in another spelling finds the same row, which is no other row of its file.
TEST_F(ServeRemove, AnIdSpelledOtherwiseRemovesTheFileOfItsRow) {
    for (const std::string& spelling : {std::string("0"), std::string("00")}) {
        Dir().Write("uploads/file/docs/spelled.txt", "spelled");
        std::string doc = Doc("docs", "spelled.txt");
        // For id 12 this sends "012" and then "0012". If the id were compared as text, the row
        // would look like another one using the file, and the file would wrongly stay.
        EXPECT_EQ(PostJson("/removefile/" + spelling + doc, "")["data"], "OK") << spelling;
        EXPECT_FALSE(fs::exists(Dir().path() / "uploads/file/docs/spelled.txt")) << spelling;
        EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc WHERE id = " + doc), (std::vector<std::string>{"0"}));
    }
    // Another row of the file still keeps it.
    Dir().Write("uploads/file/docs/spelled.txt", "spelled");
    std::string first = Doc("docs", "spelled.txt");
    // Only the presence of this second row matters, so its id is not kept.
    Doc("docs", "spelled.txt");
    EXPECT_EQ(PostJson("/removefile/0" + first, "")["data"], "OK");
    EXPECT_TRUE(fs::exists(Dir().path() / "uploads/file/docs/spelled.txt"));
}

// A statement that only marks its row removes the files as one that deletes
// it does; a second row of the same file keeps them either way.
struct MarkCase {
    const char* name;
    // One of the sqlname values inserted by the suite set-up.
    const char* statement;
    int rows;    // rows naming the file
    // Whether the image and its thumbnail should both still exist afterwards.
    bool kept;
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }
// Runs each MarkCase on the shared server, with the rows cleared in between.
class RemoveImage : public ServeRemove, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(RemoveImage, KeepsTheFilesOnlyForAnotherRow) {
    const MarkCase& c = GetParam();
    Dir().Write("uploads/images/cam/marked.png", "image");
    Dir().Write("uploads/thumbnail/cam/marked.png", "thumb");
    std::string own = Pic("cam", "marked.png");
    // Counting starts at 1 because own is already the first row: with rows = 2 one more is added,
    // with rows = 1 none.
    for (int i = 1; i < c.rows; ++i) Pic("cam", "marked.png");
    json r = PostJson("/removeimage", std::string(R"({"name":")") + c.statement +
                                          R"(","picname":"cam/marked.png","params":[)" + own + "]}");
    // Holds for the failing statement too, whose failure is told in "msg" and not in "code".
    EXPECT_EQ(r["code"], 200) << r.dump();
    EXPECT_EQ(fs::exists(Dir().path() / "uploads/images/cam/marked.png"), c.kept);
    EXPECT_EQ(fs::exists(Dir().path() / "uploads/thumbnail/cam/marked.png"), c.kept);
}

// pic_mark leaves its row naming the file, so the request's own row must be left out when looking
// for other users. That is why MarkAlone expects the files to go, just like DeleteAlone.
INSTANTIATE_TEST_SUITE_P(Statements, RemoveImage,
                         ::testing::Values(MarkCase{"MarkAlone", "pic_mark", 1, false},
                                           MarkCase{"MarkWithASecondRow", "pic_mark", 2, true},
                                           MarkCase{"DeleteAlone", "pic_delete", 1, false},
                                           MarkCase{"DeleteWithASecondRow", "pic_delete", 2, true},
                                           MarkCase{"FailedWithASecondRow", "pic_bad", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeRemove, RemovalConsoleLines) {
    Dir().Write("uploads/file/docs/said.txt", "said");
    EXPECT_EQ(PostJson("/removefile/" + Doc("docs", "said.txt"), "")["data"], "OK");
    // The server is a separate process whose output may arrive after the HTTP answer, so the test
    // waits for the text before reading it.
    ASSERT_TRUE(server_->process->WaitForStderr("file remove OK!"));
    std::string err = server_->process->Stderr();
    // The message must not be followed directly by a line break.
    EXPECT_EQ(err.find("file remove OK!\n"), std::string::npos) << err;
}

}  // namespace
