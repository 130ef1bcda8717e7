// Serving and removal against the real server and MariaDB: files found by
// name and through eq_doc / eq_pic rows, their headers, 404s, traversal
// through request values and through rows, and the removals.
#include "files/files_env.hpp"

namespace {

using namespace filestest;
namespace fs = std::filesystem;

class ServeRemove : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (server_) return;
        testsupport::SharedDatabase().Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES"
            "('pic_delete', 'DELETE FROM eq_pic WHERE id = ?', 'id', 1),"
            "('pic_bad', 'DELETE FROM nosuch WHERE id = ?', 'id', 1);"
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
    static std::string Id(const std::string& insert) {
        testsupport::SharedDatabase().Exec(insert);
        return Column("SELECT MAX(id) FROM " + std::string(insert.find("eq_doc") != std::string::npos ? "eq_doc" : "eq_pic"))
            .at(0);
    }
    static std::string Doc(const std::string& docpath, const std::string& name, const std::string& docname = "d") {
        return Id("INSERT INTO eq_doc (docname, docpath, newdocname) VALUES ('" + docname + "', '" + docpath + "', '" +
                  name + "')");
    }
    static std::string Pic(const std::string& picpath, const std::string& name) {
        return Id("INSERT INTO eq_pic (picpath, newpicname) VALUES ('" + picpath + "', '" + name + "')");
    }

    testsupport::HttpResponse Get(const std::string& path, const std::string& method = "GET") {
        return client.Request(method, "/authdata" + path, {{"token", Token()}});
    }
    json PostJson(const std::string& path, const std::string& body) {
        auto r = client.Request("POST", "/authdata" + path, {{"token", Token()}, {"Content-Type", "application/json"}},
                                body);
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false);
    }
    static void ExpectNotFound(const testsupport::HttpResponse& r, const std::string& what) {
        EXPECT_EQ(r.status, 404) << what;
        EXPECT_EQ(r.body, "404 page not found\n") << what;
        EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << what;
    }

    testsupport::HttpClient client{static_cast<unsigned short>(server_->Port())};
    static testsupport::RunningServer* server_;
};
testsupport::RunningServer* ServeRemove::server_ = nullptr;

TEST_F(ServeRemove, RawFilesAndTheirHeaders) {
    Dir().Write("uploads/file/page.html", "<script>alert(1)</script>");
    Dir().Write("uploads/file/data.weird", "bytes");
    Dir().Write("uploads/file/sub/inner.txt", "inner");
    struct Case {
        std::string name;
        std::string type;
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
        EXPECT_FALSE(r.Header("Last-Modified").empty());
    }
    ExpectNotFound(Get("/getfileraw/missing.txt"), "missing");
    ExpectNotFound(Get("/getfileraw/sub"), "a directory");
    // ".." between "\" separators never leaves the root: the file there is not found.
    ExpectNotFound(Get("/getfileraw/..%5C..%5Cconf%5Capp.ini"), "backslash climb");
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
    std::string climbing = Doc("../../conf", "app.ini");
    std::string absolute = Doc("/etc", "hostname");
    std::string pic = Pic("cam", "p1.png");

    auto d = Get("/downloadfile/" + doc);
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.body, "%PDF-doc");
    EXPECT_EQ(d.Header("Content-Type"), "application/pdf");
    EXPECT_EQ(d.Header("X-Content-Type-Options"), "nosniff");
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
    Dir().Write("uploads/images/" + pic, "named by the id");
    EXPECT_EQ(Get("/getthumbnailimage/" + pic).body, "named by the id");
    ExpectNotFound(Get("/getthumbnailimage/" + Pic("../../conf", "app.ini")), "picture row climbing out");
}

TEST_F(ServeRemove, RemovePicByName) {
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
    EXPECT_TRUE(exists("uploads/images/cam/p2.png"));

    // The statement and both files of the subdirectory.
    json ok = PostJson("/removeimage", R"({"name":"pic_delete","picname":"cam/p2.png","params":[)" + pic + "]}");
    EXPECT_EQ(ok["code"], 200);
    EXPECT_EQ(ok["data"]["RowsAffected"], 1) << ok.dump();
    EXPECT_FALSE(exists("uploads/images/cam/p2.png"));
    EXPECT_FALSE(exists("uploads/thumbnail/cam/p2.png"));
    EXPECT_TRUE(exists("uploads/images/p2.png"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_pic"), (std::vector<std::string>{"0"}));

    // A failing statement: the files go all the same, the answer is the failure.
    place();
    json failed = PostJson("/removeimage", R"({"name":"pic_bad","picname":"p2.png","params":["1"]})");
    EXPECT_EQ(failed["msg"], "fail");
    EXPECT_TRUE(failed["data"].get<std::string>().starts_with("Error 1146: ")) << failed.dump();
    EXPECT_FALSE(exists("uploads/images/p2.png"));
    EXPECT_FALSE(exists("uploads/thumbnail/p2.png"));
    EXPECT_TRUE(exists("uploads/images/cam/p2.png"));

    // Climbing out removes nothing; the statement still decides the answer.
    for (const char* picname : {"../file/readme.txt", "..\\\\file\\\\readme.txt", "/etc/hostname"}) {
        json climbed = PostJson("/removeimage", std::string(R"({"name":"pic_delete","picname":")") + picname +
                                                    R"(","params":[0]})");
        EXPECT_EQ(climbed["code"], 200) << picname;
        EXPECT_EQ(climbed["data"]["RowsAffected"], 0) << picname;
    }
    EXPECT_TRUE(exists("uploads/file/readme.txt"));
    // A directory is never removed.
    fs::create_directories(Dir().path() / "uploads/images/dir.png");
    PostJson("/removeimage", R"({"name":"pic_delete","picname":"dir.png","params":[0]})");
    EXPECT_TRUE(exists("uploads/images/dir.png"));
}

TEST_F(ServeRemove, RemoveFileByName) {
    Dir().Write("uploads/file/docs/r1.txt", "one");
    std::string doc = Doc("docs", "r1.txt");
    EXPECT_EQ(PostJson("/removefile/" + doc, ""), (json{{"code", 200}, {"msg", "ok"}, {"data", "OK"}}));
    EXPECT_FALSE(fs::exists(Dir().path() / "uploads/file/docs/r1.txt"));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc WHERE id = " + doc), (std::vector<std::string>{"0"}));

    // No row; a row whose file is gone (the row stays); a row that climbs out.
    json none = PostJson("/removefile/999999", "");
    EXPECT_EQ(none["msg"], "fail");
    std::string gone = Doc("docs", "gone.txt");
    json missing = PostJson("/removefile/" + gone, "");
    EXPECT_EQ(missing, (json{{"code", 200},
                             {"msg", "fail"},
                             {"data", "remove uploads/file/docs/gone.txt: no such file or directory"}}));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc WHERE id = " + gone), (std::vector<std::string>{"1"}));
    std::string climbing = Doc("..", "readme.txt");
    EXPECT_EQ(PostJson("/removefile/" + climbing, "")["msg"], "fail");
    EXPECT_TRUE(fs::exists(Dir().path() / "uploads/file/readme.txt"));

    // The file went but the row delete failed: a failure, not "OK".
    Dir().Write("uploads/file/docs/locked.txt", "locked");
    std::string locked = Doc("docs", "locked.txt", "locked");
    json refused = PostJson("/removefile/" + locked, "");
    EXPECT_EQ(refused["msg"], "fail");
    EXPECT_EQ(refused["data"], "Error 1644: row locked") << refused.dump();
}

}  // namespace
