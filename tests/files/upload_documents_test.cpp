// The document uploads against the real server and MariaDB: refusals, stored
// names, the recording statements and the multi-file upload.
#include "files/upload_fixture.hpp"

#include <string>

namespace {

using namespace filestest;
namespace fs = std::filesystem;

TEST_F(Uploads, DocumentLimitsAndTypes) {
    std::string atLimit(100, 'a');
    json ok = PostJson("/upload/7/docs", {{"file", "report.pdf", atLimit}}, {{"optname", "doc_rec"}});
    // The stored name comes from the content's MD5 plus the extension, so the client's own name
    // survives in origin and docname.
    std::string stored = Md5(atLimit) + ".pdf";
    EXPECT_EQ(ok["filename"], stored) << ok.dump();
    EXPECT_EQ(ok["hash"], Md5(atLimit));
    EXPECT_EQ(ok["origin"], "report.pdf");
    EXPECT_EQ(ok["size"], 100);
    EXPECT_EQ(ok["execresult"]["RowsAffected"], 1);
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
    // The size limit is inclusive: 100 bytes passed above and 101 are refused here. The type is
    // the text from the last dot on with its case kept, so "upper.PDF" fails where "report.pdf"
    // passed, "a.pdf.exe" counts as ".exe", and "noext" leaves the message with nothing to name.
    for (const Refusal& r : std::vector<Refusal>{
             {"big.pdf", std::string(101, 'a'), "上传文件太大, 最大限制为(byte): 100"},
             {"upper.PDF", "x", "不支持的文件类型： .PDF"},
             {"noext", "x", "不支持的文件类型： "},
             {"a.pdf.exe", "x", "不支持的文件类型： .exe"},
         }) {
        json refused = PostJson("/upload/7/docs", {{"file", r.name, r.content}}, {{"optname", "doc_rec"}}, 400);
        EXPECT_EQ(refused, (json{{"message", r.message}})) << r.name;
    }
    // One row and one file remain from the accepted upload, so the refusals left nothing behind.
    // SetUp empties the tables but not the directories, so the file count relies on no earlier
    // test having stored something else under docs.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir() / "uploads/file/docs"), fs::directory_iterator()), 1);
}

TEST_F(Uploads, FormValuesAndRefusedForms) {
    // The query's value wins over the body's; a name that is not reserved keeps its case.
    auto r = Post("/upload/1/memo?Memo=from-query", {{"Memo", "", "from-body"}, {"file", "a.txt", "memo"}},
                  {{"optname", "doc_memo"}});
    EXPECT_EQ(r.status, 200) << r.body;
    // Both spellings are sent and the statement asks for "memo", so "lower" is bound. Its second
    // parameter is docpath, which is why that row ends in the route's last segment and not in a
    // user name.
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
            // Goes to the client directly, because Post would put its own multipart type on the
            // request. The reply is compared as text, so the order of the keys counts too.
            auto refused = client.Request("POST", std::string("/authdata") + path,
                                          {{"token", Token()}, {"Content-Type", type}}, body);
            EXPECT_EQ(refused.status, 400) << path;
            EXPECT_EQ(refused.body, R"({"message":"Can not parse form","msg":"fail"})") << path;
        }
    }
}

TEST_F(Uploads, StatementFailures) {
    // doc_bad inserts into a table that was not created, and 1146 is MariaDB's number for a
    // missing table. The HTTP status and the reply's code are both 200, so msg is what tells the
    // failure from a success.
    auto failed = Post("/upload/1/bad", {{"file", "a.txt", "bad statement"}}, {{"optname", "doc_bad"}});
    EXPECT_EQ(failed.status, 200);
    json reply = testsupport::ParseJson(failed.body);
    EXPECT_EQ(reply["code"], 200);
    EXPECT_EQ(reply["msg"], "fail");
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
    json refused = PostJson("/uploaderimage", {{"file", "a.png", png}}, {{"optname", "doc_semicolon"}});
    EXPECT_EQ(refused["execresult"], 0) << refused.dump();
}

TEST_F(Uploads, DirectoriesThatLeaveOrCannotBeWritten) {
    std::string png = Picture(10, 10, "PNG");
    fs::create_directories(Dir() / "outside");
    fs::create_directory_symlink(Dir() / "outside", Dir() / "uploads/file/linked");
    // The directory comes from a different input per endpoint: optname, projuctid, or the last
    // segment of the route. "a\..\..\x" goes down one level and up two, which leaves the root once
    // backslashes count as separators.
    for (const auto& [path, header] : std::vector<std::pair<std::string, testsupport::Headers>>{
             {"/uploaderimage", {{"optname", "../../conf"}}},
             {"/uploaderimage", {{"optname", "/tmp"}}},
             {"/uploaderimage", {{"optname", "a\\..\\..\\x"}}},
             {"/uploaderTmrImage", {{"projuctid", "C:\\x"}}},
             {"/upload/1/linked", {}},
         }) {
        auto r = Post(path, {{"file", "a.png", png}}, header);
        EXPECT_EQ(r.status, 400) << path << " " << r.body;
        EXPECT_TRUE(testsupport::ParseJsonOrDiscarded(r.body).contains("message")) << r.body;
    }
    EXPECT_TRUE(fs::is_empty(Dir() / "outside"));
    EXPECT_FALSE(fs::exists(Dir() / "conf" / (Md5(png) + ".png")));

    // A stored file that cannot be written fails the request and records nothing.
    std::ofstream(Dir() / "uploads/file/blocked") << "a file where the directory should be";
    // The directory name itself is acceptable here, so the answer is 500 and not 400. The empty
    // table shows that the statement does not run when the file could not be stored.
    auto r = Post("/upload/1/blocked", {{"file", "a.txt", "text"}}, {{"optname", "doc_rec"}});
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(testsupport::ParseJson(r.body)["msg"], "fail");
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc"), (std::vector<std::string>{"0"}));
    // The client was answered with a failure: the log file keeps it, not only the console.
    std::string log;
    // The logs are read once, without waiting, so the line has to be in the file by the time the
    // client has its answer.
    for (const auto& f : fs::directory_iterator(Dir() / "runtime/logs")) log += ReadFile(f.path());
    EXPECT_NE(log.find("[request failed: POST /authdata/upload/1/blocked Create err "), std::string::npos) << log;
}

TEST_F(Uploads, MultiFileUpload) {
    auto upload = [&](const std::vector<Part>& parts) { return PostJson("/uploads", parts); };
    // Files land directly in the program's directory under the last component of the sent name,
    // with both slashes taken as separators: "dir/two.txt" becomes two.txt and "C:\x\three.txt"
    // becomes three.txt.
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
        std::ifstream in(Dir() / "tmr-server", std::ios::binary);
        std::string bytes(64, '\0');
        in.read(bytes.data(), 64);
        return bytes;
    };
    std::string exe = head();
    // The parts are handled in order and nothing is rolled back. In the ".hidden" round
    // before-7.txt is stored, the hidden name ends the request, and after.txt is not reached.
    for (std::string name : {"tmr-server", "server.key", ".hidden", ".."}) {
        json refused = upload({{"upload", "before-" + std::to_string(name.size()) + ".txt", "kept"},
                               {"upload", name, "overwrite"},
                               {"upload", "after.txt", "never"}});
        EXPECT_EQ(refused["code"], 200) << name;
        EXPECT_EQ(refused["msg"], "导入对象失败") << name;
        EXPECT_TRUE(fs::exists(Dir() / ("before-" + std::to_string(name.size()) + ".txt")));
        EXPECT_FALSE(fs::exists(Dir() / "after.txt")) << name;
    }
    EXPECT_EQ(head(), exe);
    EXPECT_FALSE(fs::exists(Dir() / "server.key"));

    // A link is never followed.
    std::ofstream(Dir() / "outside-target.txt") << "untouched";
    fs::create_symlink(Dir() / "outside-target.txt", Dir() / "link.txt");
    // The target lies in the same directory as the link, so it is the link itself that is refused
    // and not the place it leads to.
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
    // The server prints the values gathered so far before it looks up the next name, in the order
    // of doc_rec's params. The list is empty at DICTID, holds three values at docpath, and five at
    // USERNAME, where "said" is the directory from the route and 4 is the length of the content.
    // Names are printed without their blanks but in their own case.
    for (const std::string& line : {std::string("s_params value [] DICTID\n"), std::string("s_params [7] 7\n"),
                                    "s_params value [7 said.txt " + stored + "] docpath\n",
                                    "s_params value [7 said.txt " + stored + " said 4] USERNAME\n"}) {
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
    // Left empty for a /uploads case when the name is to be refused, which selects the branch that
    // checks msg.
    std::string message;  // the refusal's text, or where the file lands
    std::string recorded;  // the name the statement records, when one runs
};
class SentNames : public Uploads, public ::testing::WithParamInterface<SentName> {};

TEST_P(SentNames, KeepTheirBackslashes) {
    const SentName& c = GetParam();
    // The body is put together by hand so that the quoted bytes reach the server exactly as the
    // case spells them. They are repeated in the content, which ties a stored file to its case.
    std::string body = std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + c.field +
                       "\"; filename=\"" + c.quoted + "\"\r\nContent-Type: application/octet-stream\r\n\r\nsent " +
                       c.quoted + "\r\n--" + kBoundary + "--\r\n";
    testsupport::Headers headers = c.headers;
    headers.push_back({"token", Token()});
    headers.push_back({"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary});
    auto r = client.Request("POST", "/authdata" + c.route, headers, body);
    ASSERT_EQ(r.status, c.status) << r.body;
    json reply = testsupport::ParseJson(r.body);
    if (c.status == 400) {
        EXPECT_EQ(reply["message"], c.message);
        return;
    }
    if (c.route == "/uploads" && c.message.empty()) {  // a hidden name is refused
        EXPECT_EQ(reply["msg"], "导入对象失败") << r.body;
        // If "\." were read as an escape, the backslash would vanish and "dir\.hidden" would turn
        // into dir.hidden, a name that is no longer hidden. This checks that no such file appears.
        EXPECT_FALSE(fs::exists(Dir() / "dir.hidden"));
        return;
    }
    if (c.route == "/uploads") {
        EXPECT_EQ(ReadFile(Dir() / c.message), "sent " + c.quoted);
        return;
    }
    EXPECT_EQ(reply["origin"], c.recorded) << r.body;
    // A case that gets here fills one of the two tables, and SetUp emptied both, so the union has
    // to be exactly one row.
    EXPECT_EQ(Column("SELECT docname FROM eq_doc UNION ALL SELECT picname FROM eq_pic"),
              (std::vector<std::string>{c.recorded}));
}

const SentName kSentNamesCases[] = {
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
    SentName{"/uploads", {}, "upload", R"(dir\.hidden)", 200, "", ""}};

// The cases are numbered 0 to 7 by their place in the array, so one added in the middle shifts the
// test names after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SentNames,
    ::testing::ValuesIn(kSentNamesCases));

}  // namespace
