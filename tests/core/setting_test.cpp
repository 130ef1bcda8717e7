#include "core/setting.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "core/error.hpp"
#include "core/id_worker.hpp"
#include "core/ini_file.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::TempDir;

std::string SetupWith(const TempDir& dir, const std::string& ini) {
    dir.Write("conf/app.ini", ini);
    setting::Setup(dir.dir());
    return dir.dir();
}

TEST(Settings, ReadsEveryRecordAndConverts) {
    TempDir dir;
    std::string base = SetupWith(dir,
                                 "\xEF\xBB\xBF; comment\n"
                                 "[app]\n"
                                 "JwtSecret = s3cret\n"
                                 "ImageMaxSize = 5\n"
                                 "FileMaxSize = 5\n"
                                 "FileAllowType = .png, .jpg ,.gif\n"
                                 "TimeFormat = 20060102\n"
                                 "[server]\n"
                                 "HttpPort = 8081\n"
                                 "ReadTimeout = 60\n"
                                 "WriteTimeout = 30\n"
                                 "CrtPath = conf/a.crt\n"
                                 "KeyPath = /conf/a.key\n"
                                 "Https = 2\n"
                                 "HOXEL = 1 \n"
                                 "OpenSqlNames = a, b ,,c\n"
                                 "[database]\n"
                                 "Host = 127.0.0.1:3307\n"
                                 "ShowSqlLog = true\n"
                                 "CacheApiSql = on\n"
                                 "[comm]\n"
                                 "PortName = /dev/ttyS0\n");
    EXPECT_EQ(setting::CurrentPath, base);
    EXPECT_EQ(setting::AppSetting.JwtSecret, "s3cret");
    EXPECT_EQ(setting::AppSetting.ImageMaxSize, 5242880);
    EXPECT_EQ(setting::AppSetting.FileMaxSize, 5);
    EXPECT_EQ(setting::AppSetting.FileAllowType, (std::vector<std::string>{".png", ".jpg", ".gif"}));
    EXPECT_EQ(setting::ServerSetting.HttpPort, 8081);
    EXPECT_EQ(setting::ServerSetting.ReadTimeout, std::chrono::seconds(60));
    EXPECT_EQ(setting::ServerSetting.WriteTimeout, std::chrono::seconds(30));
    EXPECT_EQ(setting::ServerSetting.CrtPath, base + "conf/a.crt");
    EXPECT_EQ(setting::ServerSetting.KeyPath, base + "/conf/a.key");  // doubled "/" kept as written
    EXPECT_EQ(setting::ServerSetting.Https, 2);
    EXPECT_EQ(setting::ServerSetting.HOXEL, "1");  // values are trimmed like every INI value
    EXPECT_EQ(setting::ServerSetting.OpenSqlNames, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(setting::DatabaseSetting.Host, "127.0.0.1:3307");
    EXPECT_TRUE(setting::DatabaseSetting.ShowSqlLog);
    EXPECT_FALSE(setting::DatabaseSetting.ShowGetSqllog);
    EXPECT_TRUE(setting::DatabaseSetting.CacheApiSql);
    EXPECT_EQ(setting::CommSetting.PortName, "/dev/ttyS0");
    ASSERT_NE(util::SnowIds, nullptr);
}

TEST(Settings, MissingWrongCaseAndBadValuesLeaveZero) {
    TempDir dir;
    SetupWith(dir,
              "[server]\n"
              "httpport = 8081\n"      // another case: not read
              "HttpsPort = 80a\n"      // not a number
              "ReadTimeout = 1.5\n"    // not whole seconds
              "Https = 1\n"
              "Https = 3\n"            // a later duplicate wins
              "[database]\n"
              "ShowSqlLog = maybe\n");
    EXPECT_EQ(setting::ServerSetting.HttpPort, 0);
    EXPECT_EQ(setting::ServerSetting.HttpsPort, 0);
    EXPECT_EQ(setting::ServerSetting.ReadTimeout, std::chrono::seconds(0));
    EXPECT_EQ(setting::ServerSetting.Https, 3);
    EXPECT_FALSE(setting::DatabaseSetting.ShowSqlLog);
    EXPECT_TRUE(setting::AppSetting.JwtSecret.empty());  // no [app] section at all
    EXPECT_TRUE(setting::CommSetting.PortName.empty());  // no [comm]: positioning routes stay unbound
}

// Megabytes beyond what a byte count holds (the product once overflowed) stop at its ends.
struct ImageSizeCase {
    const char* value;
    long long bytes;
};
class SettingsImageSize : public ::testing::TestWithParam<ImageSizeCase> {};
TEST_P(SettingsImageSize, IsMegabytesInBytes) {
    TempDir dir;
    SetupWith(dir, std::string("[app]\nImageMaxSize = ") + GetParam().value + "\n");
    EXPECT_EQ(setting::AppSetting.ImageMaxSize, GetParam().bytes) << GetParam().value;
}
INSTANTIATE_TEST_SUITE_P(Cases, SettingsImageSize,
                         ::testing::Values(ImageSizeCase{"0", 0}, ImageSizeCase{"-1", -1048576},
                                           ImageSizeCase{"8796093022207", 8796093022207LL * 1048576},
                                           ImageSizeCase{"8796093022208", LLONG_MAX},
                                           ImageSizeCase{"99999999999999", LLONG_MAX},
                                           ImageSizeCase{"-99999999999999", LLONG_MIN}));

TEST(Settings, SetupAgainStartsFromZero) {
    TempDir dir;
    SetupWith(dir, "[database]\nCacheApiSql = true\n[server]\nHttpPort = 1\n");
    SetupWith(dir, "[server]\n");
    EXPECT_FALSE(setting::DatabaseSetting.CacheApiSql);
    EXPECT_EQ(setting::ServerSetting.HttpPort, 0);
}

struct FailureCase {
    const char* name;
    const char* ini;  // nullptr: no file
    const char* messageStart;
};

class SettingsFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SettingsFailure, EndsStartUpWithTheMessage) {
    TempDir dir;
    if (GetParam().ini) dir.Write("conf/app.ini", GetParam().ini);
    try {
        setting::Setup(dir.dir());
        FAIL() << "Setup accepted the file";
    } catch (const core::StartupError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().messageStart, 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFailure,
    ::testing::Values(FailureCase{"missing", nullptr, "setting.Setup, fail to parse 'conf/app.ini': open "},
                      FailureCase{"noDelimiter", "[app]\nJwtSecret\n",
                                  "setting.Setup, fail to parse 'conf/app.ini': key-value delimiter not found"},
                      FailureCase{"unclosedSection", "[app\n",
                                  "setting.Setup, fail to parse 'conf/app.ini': unclosed section"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, BlankDirectoryFallsBackToTheExecutable) {
    setting::SetProgramPath("/opt/tmr/bin/tmr-server");
    EXPECT_EQ(setting::GetCurrentPath(), "/opt/tmr/bin/");
    setting::SetProgramPath("sh");  // a bare name is looked up on PATH
    std::string found = setting::GetCurrentPath();
    EXPECT_EQ(found.back(), '/');
    EXPECT_NE(found.find("bin/"), std::string::npos);
}

}  // namespace
