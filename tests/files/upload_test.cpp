// The uploads against the real server and MariaDB: refusals, stored names,
// thumbnails, the recording statements and the multi-file upload.
#include "files/files_env.hpp"

#include <openssl/evp.h>

#include "support/flat_png.hpp"

namespace {

using namespace filestest;
namespace fs = std::filesystem;

std::string Md5(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

// One server and one database serve the tests here, including the parameterised suite derived from
// this class. Rows are removed before each test, but files in the server's directory stay, so
// tests keep apart by using their own directories, names or contents.
class Uploads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A derived suite runs this function again, and the table and the server must be made
        // once.
        if (server_) return;
        Magick::InitializeMagick(nullptr);
        // Each params entry names one value per "?" of its statement, in the same order. The stray
        // blanks and mixed case are part of what the tests check, so tidying them would drop a
        // case. The rows go in before the server starts, so they are there whenever it reads them.
        testsupport::SharedDatabase().Exec(
            "CREATE TABLE memo (m VARCHAR(50), who VARCHAR(50));"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES"
            "('doc_rec', 'INSERT INTO eq_doc (dictid, docname, newdocname, docpath, filesize, username)"
            "  VALUES (?, ?, ?, ?, ?, ?)', ' DICTID ,docname,NewDocName,docpath, FileSize ,USERNAME', 1),"
            "('doc_memo', 'INSERT INTO memo (m, who) VALUES (?, ?)', ' Memo , jwt_username', 1),"
            "('doc_memo_lower', 'INSERT INTO memo (m, who) VALUES (?, ?)', 'memo,docpath', 1),"
            "('doc_bad', 'INSERT INTO nosuch (x) VALUES (?)', 'docname', 1),"
            "('doc_semicolon', 'SELECT 1;', '', 1),"
            "('pics', 'INSERT INTO eq_pic (picname, newpicname, picpath, username) VALUES (?, ?, ?, ?)',"
            "  'picname,newpicname,picpath,username', 1),"
            "('insertcustompic', 'INSERT INTO eq_pic (pastureid, projuctid, pfid, optid, catchtime, picclass,"
            "  picname, newpicname, picpath, username) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',"
            "  'PastureID,projuctid,pfid,optid,catchtime,picclass,picname,newpicname,picpath, username ', 1);");
        server_ = new testsupport::RunningServer(StoreSettings());
    }
    void SetUp() override { testsupport::SharedDatabase().Exec("DELETE FROM eq_doc; DELETE FROM eq_pic; DELETE FROM memo;"); }

    testsupport::HttpResponse Post(const std::string& path, const std::vector<Part>& parts,
                                   testsupport::Headers headers = {}) {
        headers.push_back({"token", Token()});
        headers.push_back({"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary});
        return client.Request("POST", "/authdata" + path, headers, Multipart(parts));
    }
    json PostJson(const std::string& path, const std::vector<Part>& parts, testsupport::Headers headers = {},
                  int status = 200) {
        // A plain EXPECT is needed because the ASSERT macros work only in functions that return
        // void, so the caller goes on even after a wrong status.
        auto r = Post(path, parts, std::move(headers));
        EXPECT_EQ(r.status, status) << r.body;
        // With false as the last argument, a body that is no JSON yields a discarded value instead
        // of an exception, and contains() on that value is false.
        return json::parse(r.body, nullptr, false);
    }
    static fs::path Dir() { return server_->program.dir().path(); }

    // Reads the port while the fixture is being constructed, which is after SetUpTestSuite has set
    // server_.
    testsupport::HttpClient client{static_cast<unsigned short>(server_->Port())};
    static testsupport::RunningServer* server_;
};
// Null until the first suite has started the server, which is the state that SetUpTestSuite tests
// for.
testsupport::RunningServer* Uploads::server_ = nullptr;

TEST_F(Uploads, DocumentLimitsAndTypes) {
    std::string atLimit(100, 'a');
    json ok = PostJson("/upload/7/docs", {{"file", "report.pdf", atLimit}}, {{"optname", "doc_rec"}});
    std::string stored = Md5(atLimit) + ".pdf";
    EXPECT_EQ(ok["filename"], stored) << ok.dump();
    EXPECT_EQ(ok["hash"], Md5(atLimit));
    EXPECT_EQ(ok["origin"], "report.pdf");
    EXPECT_EQ(ok["size"], 100);
    EXPECT_EQ(ok["execresult"]["RowsAffected"], 1);
    // A successful document upload has no msg at all, unlike the failed statement further down,
    // which answers with "fail".
    EXPECT_FALSE(ok.contains("msg"));
    EXPECT_EQ(ReadFile(Dir() / "uploads/file/docs" / stored), atLimit);
    // Reserved names in any case and with blanks; filesize bound as a number.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', dictid, docname, newdocname, docpath, filesize, username) FROM eq_doc"),
              (std::vector<std::string>{"7|report.pdf|" + stored + "|docs|100|ann"}));

    struct Refusal {
        std::string name;
        std::string content;
        std::string message;
    };
    // These cases sit just outside what is accepted: one byte more than the limit, a type that
    // differs in case alone, no dot at all, and an allowed type that is not the last one. The
    // message repeats the type as it was sent.
    for (const Refusal& r : std::vector<Refusal>{
             {"big.pdf", std::string(101, 'a'), "上传文件太大, 最大限制为(byte): 100"},
             {"upper.PDF", "x", "不支持的文件类型： .PDF"},
             {"noext", "x", "不支持的文件类型： "},
             {"a.pdf.exe", "x", "不支持的文件类型： .exe"},
         }) {
        json refused = PostJson("/upload/7/docs", {{"file", r.name, r.content}}, {{"optname", "doc_rec"}}, 400);
        // The whole object is compared, so an extra key in the refusal would fail the test as
        // well.
        EXPECT_EQ(refused, (json{{"message", r.message}})) << r.name;
    }
    // Both counts are still those of the single accepted upload, so that one has to run first and
    // docs must hold nothing from an earlier test.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir() / "uploads/file/docs"), fs::directory_iterator()), 1);
}

TEST_F(Uploads, FormValuesAndRefusedForms) {
    // The query's value wins over the body's; a name that is not reserved keeps its case.
    auto r = Post("/upload/1/memo?Memo=from-query", {{"Memo", "", "from-body"}, {"file", "a.txt", "memo"}},
                  {{"optname", "doc_memo"}});
    EXPECT_EQ(r.status, 200) << r.body;
    // Names that are not reserved are matched with their case, so "memo" picks "lower" out of the
    // two parts. The other parameter, docpath, is the route's last segment.
    PostJson("/upload/1/memo", {{"memo", "", "lower"}, {"Memo", "", "upper"}, {"file", "b.txt", "memo2"}},
             {{"optname", "doc_memo_lower"}});
    EXPECT_EQ(Column("SELECT CONCAT(m, '|', who) FROM memo ORDER BY m"),
              (std::vector<std::string>{"from-query|ann", "lower|memo"}));

    // No form, no file under "file".
    for (const auto& [type, body] : std::vector<std::pair<std::string, std::string>>{
             {"application/json", "{}"},
             {std::string("multipart/form-data; boundary=") + kBoundary, Multipart({{"other", "a.txt", "x"}})},
             {std::string("multipart/form-data; boundary=") + kBoundary, "--" + std::string(kBoundary) + "\r\nbroken"}}) {
        for (const char* path : {"/upload/1/x", "/uploaderimage", "/uploaderTmrImage"}) {
            // The bodies are a JSON type, a form whose file has another field name, and a part
            // that breaks off without a closing boundary. The three endpoints have to give the
            // same text for each.
            auto refused = client.Request("POST", std::string("/authdata") + path,
                                          {{"token", Token()}, {"Content-Type", type}}, body);
            EXPECT_EQ(refused.status, 400) << path;
            EXPECT_EQ(refused.body, R"({"message":"Can not parse form","msg":"fail"})") << path;
        }
    }
}

TEST_F(Uploads, StatementFailures) {
    auto failed = Post("/upload/1/bad", {{"file", "a.txt", "bad statement"}}, {{"optname", "doc_bad"}});
    EXPECT_EQ(failed.status, 200);
    json reply = json::parse(failed.body);
    EXPECT_EQ(reply["code"], 200);
    EXPECT_EQ(reply["msg"], "fail");
    // 1146 is MariaDB's error for a table that does not exist, and doc_bad names one that was not
    // created. The text after the number is left open.
    EXPECT_TRUE(reply["data"].get<std::string>().starts_with("Error 1146: ")) << failed.body;

    // No statement of that name, no header: no statement, execresult null.
    for (const char* optname : {"doc_missing", ""}) {
        json none = PostJson("/upload/1/none", {{"file", "a.txt", "nothing to record"}}, {{"optname", optname}});
        EXPECT_TRUE(none["execresult"].is_null()) << none.dump();
    }

    // The image endpoints answer the upload with the failure's value.
    std::string png = Picture(10, 10, "PNG");
    json image = PostJson("/uploaderimage", {{"file", "a.png", png}}, {{"optname", "doc_bad"}});
    EXPECT_TRUE(image["execresult"].is_null()) << image.dump();
    // A failed statement does not undo the upload here: both replies have status 200, with null
    // for the missing table and 0 for this statement.
    json refused = PostJson("/uploaderimage", {{"file", "a.png", png}}, {{"optname", "doc_semicolon"}});
    EXPECT_EQ(refused["execresult"], 0) << refused.dump();
}

TEST_F(Uploads, ImageLimitsAndTypes) {
    // The limit is 1 MiB; a .bmp is never decoded, so its bytes need be no picture.
    std::string atLimit(1048576, 'b');
    // The extension is lowered before it is checked and stored, so ".BMP" is accepted as ".bmp",
    // whereas the document upload refuses ".PDF". Without optname both copies go to the root
    // directories and no statement runs.
    json ok = PostJson("/uploaderimage", {{"file", "big.BMP", atLimit}});
    EXPECT_EQ(ok["filename"], Md5(atLimit) + ".bmp");
    EXPECT_TRUE(ok["execresult"].is_null());
    EXPECT_EQ(ReadFile(Dir() / "uploads/images" / (Md5(atLimit) + ".bmp")), atLimit);
    EXPECT_EQ(ReadFile(Dir() / "uploads/thumbnail" / (Md5(atLimit) + ".bmp")), atLimit);

    std::string over(1048577, 'b');
    EXPECT_EQ(PostJson("/uploaderimage", {{"file", "big.bmp", over}}, {}, 400),
              (json{{"message", "上传文件太大, 最大文件大小限制为（byte）: 1048576"}}));
    // The terminal's endpoint gives the same message but adds "msg", so the two replies cannot
    // share one expected value.
    EXPECT_EQ(PostJson("/uploaderTmrImage", {{"file", "big.bmp", over}}, {}, 400),
              (json{{"msg", "fail"}, {"message", "上传文件太大, 最大文件大小限制为（byte）: 1048576"}}));
    EXPECT_EQ(PostJson("/uploaderimage", {{"file", "a.txt", "x"}}, {}, 400),
              (json{{"message", "不支持的上传文件类型: .txt"}}));
    // A Windows path whose last "." lies in a directory: everything from it on.
    EXPECT_EQ(PostJson("/uploaderTmrImage", {{"file", "C:\\pics.d\\photo", "x"}}, {}, 400),
              (json{{"msg", "fail"}, {"message", "不支持的上传文件类型: .d\\photo"}}));
}

TEST_F(Uploads, ThumbnailSizes) {
    struct Case {
        std::string client;
        std::string content;
        std::string ext;
        Decoded thumb;
    };
    // The longer side is brought down to 200 and the other follows in proportion: 1000x600 is
    // scaled by 0.2 to 200x120, and 400x100 by 0.5 to 200x50. A picture that already fits, such as
    // 150x100, is not enlarged. The two frames of the GIF become one.
    std::vector<Case> cases{
        {"wide.png", Picture(1000, 600, "PNG"), ".png", {"PNG", 200, 120, 1}},
        {"tall.JPG", Picture(600, 1000, "JPEG"), ".jpg", {"JPEG", 120, 200, 1}},
        {"small.jpeg", Picture(150, 100, "JPEG"), ".jpeg", {"JPEG", 150, 100, 1}},
        {"two.gif", Picture(400, 100, "GIF", 2), ".gif", {"GIF", 200, 50, 1}},
    };
    for (const Case& c : cases) {
        json ok = PostJson("/uploaderimage", {{"file", c.client, c.content}}, {{"optname", "pics"}});
        std::string stored = Md5(c.content) + c.ext;
        ASSERT_EQ(ok["filename"], stored) << ok.dump();
        // The original is kept byte for byte. optname does two jobs here: it names the statement
        // and also the subdirectory, "pics", in both trees.
        EXPECT_EQ(ReadFile(Dir() / "uploads/images/pics" / stored), c.content);
        std::string thumb = ReadFile(Dir() / "uploads/thumbnail/pics" / stored);
        Decoded d = Decode(thumb);
        EXPECT_EQ(d.format, c.thumb.format) << c.client;
        EXPECT_EQ(d.width, c.thumb.width) << c.client;
        EXPECT_EQ(d.height, c.thumb.height) << c.client;
        EXPECT_EQ(d.frames, c.thumb.frames) << c.client;
        EXPECT_NE(thumb, c.content) << c.client << ": re-encoded";  // also the one that fits
    }
    // Makes sure the source really had two frames, as the single frame of its thumbnail would
    // otherwise prove nothing.
    EXPECT_EQ(Decode(cases[3].content).frames, 2u);
    // This has to be counted before again.png is sent below, which adds a fifth row with the same
    // picpath.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_pic WHERE picpath = 'pics' AND username = 'ann'"),
              (std::vector<std::string>{"4"}));

    // JPEG bytes named .png are not decoded as JPEG: the thumbnail is a copy.
    std::string jpeg = Picture(800, 800, "JPEG");
    json copy = PostJson("/uploaderimage", {{"file", "liar.png", jpeg}});
    EXPECT_EQ(ReadFile(Dir() / "uploads/thumbnail" / (Md5(jpeg) + ".png")), jpeg) << copy.dump();
    // Equal content twice: one file, two records.
    PostJson("/uploaderimage", {{"file", "again.png", cases[0].content}}, {{"optname", "pics"}});
    // wide.png and again.png carry the same bytes, so both rows hold the same stored name.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_pic WHERE newpicname = '" + Md5(cases[0].content) + ".png'"),
              (std::vector<std::string>{"2"}));
}

TEST_F(Uploads, APictureBeyondTheDecodeBudgetKeepsACopy) {
    // 6300x6300 in a few kilobytes: within the pixel limits, far past what one thumbnail may decode.
    std::string bomb = testsupport::FlatPng(6300, 6300);
    // Guards the premise: the file must be far below the 1 MiB upload limit, so that its
    // 39,690,000 pixels are what decides the outcome.
    ASSERT_LT(bomb.size(), 100u * 1024);
    json ok = PostJson("/uploaderimage", {{"file", "bomb.png", bomb}});
    EXPECT_EQ(ok["filename"], Md5(bomb) + ".png") << ok.dump();
    EXPECT_EQ(ReadFile(Dir() / "uploads/thumbnail" / (Md5(bomb) + ".png")), bomb);
    // A small one of the same shape is still made a thumbnail.
    std::string flat = testsupport::FlatPng(400, 300);
    PostJson("/uploaderimage", {{"file", "flat.png", flat}});
    // 400x300 is halved to 200x150, so a width of 200 tells a real thumbnail from a plain copy.
    EXPECT_EQ(Decode(ReadFile(Dir() / "uploads/thumbnail" / (Md5(flat) + ".png"))).width, 200u);
}

TEST_F(Uploads, TerminalImageRecord) {
    std::string png = Picture(20, 10, "PNG");
    // pfid is sent in the query, the body and a header with three different values, and the
    // recorded "f1" shows that the header wins. No optname is given, as this endpoint uses the
    // insertcustompic statement by itself. projuctid also serves as the directory and as picpath.
    json ok = PostJson("/uploaderTmrImage?pfid=form-pfid", {{"file", "cap.png", png}, {"pfid", "", "body-pfid"}},
                       {{"pastureid", "1001"}, {"projuctid", "p9"}, {"pfid", "f1"}, {"optid", "o2"},
                        {"catchtime", "2024-05-01 08:00:00"}, {"picclass", "3"}});
    EXPECT_EQ(ok["msg"], "ok");
    EXPECT_EQ(ok["execresult"]["RowsAffected"], 1) << ok.dump();
    std::string stored = Md5(png) + ".png";
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', pastureid, projuctid, pfid, optid, catchtime, picclass, picname, "
                     "newpicname, picpath, username) FROM eq_pic"),
              (std::vector<std::string>{"1001|p9|f1|o2|2024-05-01 08:00:00|3|cap.png|" + stored + "|p9|ann"}));
    EXPECT_TRUE(fs::exists(Dir() / "uploads/images/p9" / stored));
    EXPECT_TRUE(fs::exists(Dir() / "uploads/thumbnail/p9" / stored));

    // Without "projuctid": the roots, and the statement still runs.
    std::string other = Picture(21, 10, "PNG");
    // The picture is one pixel wider than the first, so it gets another stored name and cannot be
    // mistaken for it.
    PostJson("/uploaderTmrImage", {{"file", "root.png", other}});
    EXPECT_TRUE(fs::exists(Dir() / "uploads/images" / (Md5(other) + ".png")));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_pic WHERE picpath = ''"), (std::vector<std::string>{"1"}));
}

TEST_F(Uploads, DirectoriesThatLeaveOrCannotBeWritten) {
    std::string png = Picture(10, 10, "PNG");
    fs::create_directories(Dir() / "outside");
    // No parent directories are made by this call, so uploads/file has to exist by now. The target
    // is real and empty, so a file written through the link would show.
    fs::create_directory_symlink(Dir() / "outside", Dir() / "uploads/file/linked");
    // Covers steps upwards, an absolute path, backslashes as separators, a drive letter and a link
    // inside the root. The first four come in through a header, the last through the route.
    for (const auto& [path, header] : std::vector<std::pair<std::string, testsupport::Headers>>{
             {"/uploaderimage", {{"optname", "../../conf"}}},
             {"/uploaderimage", {{"optname", "/tmp"}}},
             {"/uploaderimage", {{"optname", "a\\..\\..\\x"}}},
             {"/uploaderTmrImage", {{"projuctid", "C:\\x"}}},
             {"/upload/1/linked", {}},
         }) {
        auto r = Post(path, {{"file", "a.png", png}}, header);
        EXPECT_EQ(r.status, 400) << path << " " << r.body;
        EXPECT_TRUE(json::parse(r.body, nullptr, false).contains("message")) << r.body;
    }
    EXPECT_TRUE(fs::is_empty(Dir() / "outside"));
    // From uploads/images, "../../conf" leads to conf in the program's directory, which is where
    // an escaped file would be.
    EXPECT_FALSE(fs::exists(Dir() / "conf" / (Md5(png) + ".png")));

    // A stored file that cannot be written fails the request and records nothing.
    std::ofstream(Dir() / "uploads/file/blocked") << "a file where the directory should be";
    // A regular file holds the name that the directory needs, so the failure comes from storing
    // and not from the name: 500 where the cases above gave 400.
    auto r = Post("/upload/1/blocked", {{"file", "a.txt", "text"}}, {{"optname", "doc_rec"}});
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(json::parse(r.body)["msg"], "fail");
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc"), (std::vector<std::string>{"0"}));
    // The client was answered with a failure: the log file keeps it, not only the console.
    std::string log;
    // The test does not assume a log file's name, so it joins what the directory holds and looks
    // for the line in that.
    for (const auto& f : fs::directory_iterator(Dir() / "runtime/logs")) log += ReadFile(f.path());
    EXPECT_NE(log.find("[request failed: POST /authdata/upload/1/blocked Create err "), std::string::npos) << log;
}

TEST_F(Uploads, MultiFileUpload) {
    auto upload = [&](const std::vector<Part>& parts) { return PostJson("/uploads", parts); };
    // Of a sent path the last component is used, whichever slash it has, and the file goes next to
    // the program itself.
    json ok = upload({{"upload", "one.txt", "1"}, {"upload", "dir/two.txt", "2"}, {"upload", "C:\\x\\three.txt", "3"}});
    EXPECT_EQ(ok, (json{{"code", 200}, {"msg", "ok"}, {"data", "upload successful \n"}}));
    EXPECT_EQ(ReadFile(Dir() / "one.txt"), "1");
    EXPECT_EQ(ReadFile(Dir() / "two.txt"), "2");
    EXPECT_EQ(ReadFile(Dir() / "three.txt"), "3");

    // The same name twice: the later one stays.
    upload({{"upload", "same.txt", "first"}, {"upload", "same.txt", "second"}});
    EXPECT_EQ(ReadFile(Dir() / "same.txt"), "second");

    // A name that collides with the program's own files stops the request there.
    auto head = [&] {
        // The first 64 bytes are enough to notice a replaced program, since the word "overwrite"
        // would stand at its start.
        std::ifstream in(Dir() / "tmr-server", std::ios::binary);
        std::string bytes(64, '\0');
        in.read(bytes.data(), 64);
        return bytes;
    };
    std::string exe = head();
    for (std::string name : {"tmr-server", "server.key", ".hidden", ".."}) {
        json refused = upload({{"upload", "before-" + std::to_string(name.size()) + ".txt", "kept"},
                               {"upload", name, "overwrite"},
                               {"upload", "after.txt", "never"}});
        // The reply has code 200 although the request was cut short, so msg is the sign of
        // failure. Parts before the refused one stay stored.
        EXPECT_EQ(refused["code"], 200) << name;
        EXPECT_EQ(refused["msg"], "导入对象失败") << name;
        EXPECT_TRUE(fs::exists(Dir() / ("before-" + std::to_string(name.size()) + ".txt")));
        EXPECT_FALSE(fs::exists(Dir() / "after.txt")) << name;
    }
    EXPECT_EQ(head(), exe);
    // No file of this name is left in the directory, so the name is refused without anything there
    // to overwrite.
    EXPECT_FALSE(fs::exists(Dir() / "server.key"));

    // A link is never followed.
    std::ofstream(Dir() / "outside-target.txt") << "untouched";
    fs::create_symlink(Dir() / "outside-target.txt", Dir() / "link.txt");
    json linked = upload({{"upload", "link.txt", "through the link"}});
    EXPECT_EQ(linked["msg"], "导入对象失败") << linked.dump();
    EXPECT_EQ(ReadFile(Dir() / "outside-target.txt"), "untouched");

    // No files: an empty answer.
    auto none = Post("/uploads", {{"other", "", "x"}});
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "");
}

TEST_F(Uploads, DocumentParameterConsoleLines) {
    PostJson("/upload/7/said", {{"file", "said.txt", "said"}}, {{"optname", "doc_rec"}});
    std::string stored = Md5("said") + ".txt";
    // A line shows the values bound so far and then the name that comes next. Before docpath these
    // are the id from the route, the client's name and the stored name; before USERNAME the
    // directory "said" and the size 4 have joined them.
    for (const std::string& line : {std::string("s_params value [] DICTID\n"), std::string("s_params [7] 7\n"),
                                    "s_params value [7 said.txt " + stored + "] docpath\n",
                                    "s_params value [7 said.txt " + stored + " said 4] USERNAME\n"}) {
        // Standard error arrives apart from the HTTP reply, so the line is waited for and not just
        // looked up.
        EXPECT_TRUE(server_->process->WaitForStderr(line)) << line << server_->process->Stderr();
    }
}

// Names as browsers and curl send them: a Windows path unescaped inside the
// quotes, where only "\"" and "\\" are escapes.
struct SentName {
    std::string route;
    testsupport::Headers headers;
    std::string field;
    std::string quoted;  // the filename parameter's bytes between the quotes
    int status;
    std::string message;  // the refusal's text, or where the file lands
    std::string recorded;  // the name the statement records, when one runs
};
// Inherits the emptied tables of Uploads, on which the single-row check at the end of the test
// depends.
class SentNames : public Uploads, public ::testing::WithParamInterface<SentName> {};

TEST_P(SentNames, KeepTheirBackslashes) {
    const SentName& c = GetParam();
    std::string body = std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + c.field +
                       "\"; filename=\"" + c.quoted + "\"\r\nContent-Type: application/octet-stream\r\n\r\nsent " +
                       c.quoted + "\r\n--" + kBoundary + "--\r\n";
    testsupport::Headers headers = c.headers;
    headers.push_back({"token", Token()});
    headers.push_back({"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary});
    auto r = client.Request("POST", "/authdata" + c.route, headers, body);
    // The branches below are chosen by the expected status, so the test stops here when the real
    // one differs.
    ASSERT_EQ(r.status, c.status) << r.body;
    json reply = json::parse(r.body);
    if (c.status == 400) {
        // Compares the message alone, because "msg" is present for one of the refusing endpoints
        // and absent for the other.
        EXPECT_EQ(reply["message"], c.message);
        return;
    }
    if (c.route == "/uploads" && c.message.empty()) {  // a hidden name is refused
        EXPECT_EQ(reply["msg"], "导入对象失败") << r.body;
        // Dropping the backslash as an escape would give "dir.hidden", which does not start with a
        // dot and would slip past the refusal.
        EXPECT_FALSE(fs::exists(Dir() / "dir.hidden"));
        return;
    }
    if (c.route == "/uploads") {
        // A lost backslash would show here too: "a\m4.txt" would be stored as am4.txt, and m4.txt
        // would be missing.
        EXPECT_EQ(ReadFile(Dir() / c.message), "sent " + c.quoted);
        return;
    }
    EXPECT_EQ(reply["origin"], c.recorded) << r.body;
    // The recorded name is the full path as sent, with the escapes for quotes and backslashes
    // undone, and not the last component that /uploads keeps.
    EXPECT_EQ(Column("SELECT docname FROM eq_doc UNION ALL SELECT picname FROM eq_pic"),
              (std::vector<std::string>{c.recorded}));
}

// Raw strings hold the bytes as sent, while the expected names are ordinary literals, so "\\"
// there is one backslash. In "C:\dir.d\file" the last dot belongs to the directory, which makes
// the type ".d\file".
INSTANTIATE_TEST_SUITE_P(
    Cases, SentNames,
    ::testing::Values(
        SentName{"/upload/7/docs", {{"optname", "doc_rec"}}, "file", R"(C:\dir.d\file)", 400,
                 "不支持的文件类型： .d\\file", ""},
        SentName{"/upload/7/docs", {{"optname", "doc_rec"}}, "file", R"(C:\docs\report.txt)", 200, "",
                 "C:\\docs\\report.txt"},
        SentName{"/upload/7/docs", {{"optname", "doc_rec"}}, "file", R"(say \"hi\" \\ bye.txt)", 200, "",
                 "say \"hi\" \\ bye.txt"},
        SentName{"/uploaderimage", {{"optname", "pics"}}, "file", R"(C:\pics\cow.bmp)", 200, "", "C:\\pics\\cow.bmp"},
        SentName{"/uploaderTmrImage", {}, "file", R"(D:\cap\x.d\photo)", 400, "不支持的上传文件类型: .d\\photo", ""},
        SentName{"/uploads", {}, "upload", R"(a\m4.txt)", 200, "m4.txt", ""},
        SentName{"/uploads", {}, "upload", R"(..\..\m3.txt)", 200, "m3.txt", ""},
        SentName{"/uploads", {}, "upload", R"(dir\.hidden)", 200, "", ""}));

}  // namespace
