// The removals against the real server and MariaDB: by name, through rows, and
// the files that equal content shares.
#include <string>

#include "files/serve_remove_fixture.hpp"

namespace {

using namespace filestest;
namespace fs = std::filesystem;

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

TEST_F(ServeRemove, EqualContentSharesOneFileUntilItsLastRow) {
    auto exists = [&](const std::string& rel) { return fs::exists(Dir().path() / rel); };
    Dir().Write("uploads/file/docs/same.txt", "same");
    std::string first = Doc("docs", "same.txt");
    std::string second = Doc("docs/", "same.txt");  // the same file, written another way
    std::string elsewhere = Doc("other", "same.txt");
    EXPECT_EQ(PostJson("/removefile/" + first, "")["data"], "OK");
    EXPECT_TRUE(exists("uploads/file/docs/same.txt"));
    EXPECT_EQ(Get("/downloadfile/" + second).body, "same");
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc WHERE id = " + first), (std::vector<std::string>{"0"}));
    // The last row takes the file; a row of another subdirectory never kept it.
    EXPECT_EQ(PostJson("/removefile/" + second, "")["data"], "OK");
    EXPECT_FALSE(exists("uploads/file/docs/same.txt"));
    EXPECT_EQ(PostJson("/removefile/" + elsewhere, "")["msg"], "fail");

    Dir().Write("uploads/images/cam/same.png", "image");
    Dir().Write("uploads/thumbnail/cam/same.png", "thumb");
    std::string a = Pic("cam", "same.png");
    std::string b = Pic("cam", "same.png");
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
        EXPECT_EQ(PostJson("/removefile/" + spelling + doc, "")["data"], "OK") << spelling;
        EXPECT_FALSE(fs::exists(Dir().path() / "uploads/file/docs/spelled.txt")) << spelling;
        EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_doc WHERE id = " + doc), (std::vector<std::string>{"0"}));
    }
    // Another row of the file still keeps it.
    Dir().Write("uploads/file/docs/spelled.txt", "spelled");
    std::string first = Doc("docs", "spelled.txt");
    Doc("docs", "spelled.txt");
    EXPECT_EQ(PostJson("/removefile/0" + first, "")["data"], "OK");
    EXPECT_TRUE(fs::exists(Dir().path() / "uploads/file/docs/spelled.txt"));
}

// A statement that only marks its row removes the files as one that deletes
// it does; a second row of the same file keeps them either way.
struct MarkCase {
    const char* name;
    const char* statement;
    int rows;    // rows naming the file
    bool kept;
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }
class RemoveImage : public ServeRemove, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(RemoveImage, KeepsTheFilesOnlyForAnotherRow) {
    const MarkCase& c = GetParam();
    Dir().Write("uploads/images/cam/marked.png", "image");
    Dir().Write("uploads/thumbnail/cam/marked.png", "thumb");
    std::string own = Pic("cam", "marked.png");
    for (int i = 1; i < c.rows; ++i) Pic("cam", "marked.png");
    json r = PostJson("/removeimage", std::string(R"({"name":")") + c.statement +
                                          R"(","picname":"cam/marked.png","params":[)" + own + "]}");
    EXPECT_EQ(r["code"], 200) << r.dump();
    EXPECT_EQ(fs::exists(Dir().path() / "uploads/images/cam/marked.png"), c.kept);
    EXPECT_EQ(fs::exists(Dir().path() / "uploads/thumbnail/cam/marked.png"), c.kept);
}

const MarkCase kRemoveImageStatements[] = {
    MarkCase{"MarkAlone", "pic_mark", 1, false},
    MarkCase{"MarkWithASecondRow", "pic_mark", 2, true},
    MarkCase{"DeleteAlone", "pic_delete", 1, false},
    MarkCase{"DeleteWithASecondRow", "pic_delete", 2, true},
    MarkCase{"FailedWithASecondRow", "pic_bad", 2, true}};

INSTANTIATE_TEST_SUITE_P(Statements, RemoveImage,
                         ::testing::ValuesIn(kRemoveImageStatements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeRemove, RemovalConsoleLines) {
    Dir().Write("uploads/file/docs/said.txt", "said");
    EXPECT_EQ(PostJson("/removefile/" + Doc("docs", "said.txt"), "")["data"], "OK");
    ASSERT_TRUE(server_->process->WaitForStderr("file remove OK!"));
    std::string err = server_->process->Stderr();
    EXPECT_EQ(err.find("file remove OK!\n"), std::string::npos) << err;
}

}  // namespace
