// The picture uploads against the real server and MariaDB: limits and types,
// thumbnails, and the terminal's image record.
#include "files/upload_fixture.hpp"

#include <string>

#include "support/flat_png.hpp"

namespace {

using namespace filestest;
namespace fs = std::filesystem;

TEST_F(Uploads, ImageLimitsAndTypes) {
    // The limit is 1 MiB; a .bmp is never decoded, so its bytes need be no picture.
    std::string atLimit(1048576, 'b');
    json ok = PostJson("/uploaderimage", {{"file", "big.BMP", atLimit}});
    EXPECT_EQ(ok["filename"], Md5(atLimit) + ".bmp");
    EXPECT_TRUE(ok["execresult"].is_null());
    EXPECT_EQ(ReadFile(Dir() / "uploads/images" / (Md5(atLimit) + ".bmp")), atLimit);
    EXPECT_EQ(ReadFile(Dir() / "uploads/thumbnail" / (Md5(atLimit) + ".bmp")), atLimit);

    std::string over(1048577, 'b');
    EXPECT_EQ(PostJson("/uploaderimage", {{"file", "big.bmp", over}}, {}, 400),
              (json{{"message", "上传文件太大, 最大文件大小限制为（byte）: 1048576"}}));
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
        EXPECT_EQ(ReadFile(Dir() / "uploads/images/pics" / stored), c.content);
        std::string thumb = ReadFile(Dir() / "uploads/thumbnail/pics" / stored);
        Decoded d = Decode(thumb);
        EXPECT_EQ(d.format, c.thumb.format) << c.client;
        EXPECT_EQ(d.width, c.thumb.width) << c.client;
        EXPECT_EQ(d.height, c.thumb.height) << c.client;
        EXPECT_EQ(d.frames, c.thumb.frames) << c.client;
        EXPECT_NE(thumb, c.content) << c.client << ": re-encoded";  // also the one that fits
    }
    EXPECT_EQ(Decode(cases[3].content).frames, 2u);
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_pic WHERE picpath = 'pics' AND username = 'ann'"),
              (std::vector<std::string>{"4"}));

    // JPEG bytes named .png are not decoded as JPEG: the thumbnail is a copy.
    std::string jpeg = Picture(800, 800, "JPEG");
    json copy = PostJson("/uploaderimage", {{"file", "liar.png", jpeg}});
    EXPECT_EQ(ReadFile(Dir() / "uploads/thumbnail" / (Md5(jpeg) + ".png")), jpeg) << copy.dump();
    // Equal content twice: one file, two records.
    PostJson("/uploaderimage", {{"file", "again.png", cases[0].content}}, {{"optname", "pics"}});
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_pic WHERE newpicname = '" + Md5(cases[0].content) + ".png'"),
              (std::vector<std::string>{"2"}));
}

TEST_F(Uploads, APictureBeyondTheDecodeBudgetKeepsACopy) {
    // 6300x6300 in a few kilobytes: within the pixel limits, far past what one thumbnail may decode.
    std::string bomb = testsupport::FlatPng(6300, 6300);
    ASSERT_LT(bomb.size(), 100u * 1024);
    json ok = PostJson("/uploaderimage", {{"file", "bomb.png", bomb}});
    EXPECT_EQ(ok["filename"], Md5(bomb) + ".png") << ok.dump();
    EXPECT_EQ(ReadFile(Dir() / "uploads/thumbnail" / (Md5(bomb) + ".png")), bomb);
    // A small one of the same shape is still made a thumbnail.
    std::string flat = testsupport::FlatPng(400, 300);
    PostJson("/uploaderimage", {{"file", "flat.png", flat}});
    EXPECT_EQ(Decode(ReadFile(Dir() / "uploads/thumbnail" / (Md5(flat) + ".png"))).width, 200u);
}

TEST_F(Uploads, TerminalImageRecord) {
    std::string png = Picture(20, 10, "PNG");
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
    PostJson("/uploaderTmrImage", {{"file", "root.png", other}});
    EXPECT_TRUE(fs::exists(Dir() / "uploads/images" / (Md5(other) + ".png")));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM eq_pic WHERE picpath = ''"), (std::vector<std::string>{"1"}));
}

}  // namespace
