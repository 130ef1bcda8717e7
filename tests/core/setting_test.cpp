#include "core/setting.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    EXPECT_EQ(setting::ServerSetting.KeyPath, base + "/conf/a.key");  // conf/ is under the program: glued
    EXPECT_EQ(setting::ServerSetting.Https, 2);
    EXPECT_EQ(setting::ServerSetting.HOXEL, "1");  // values are trimmed like every INI value
    EXPECT_EQ(setting::ServerSetting.OpenSqlNames, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(setting::DatabaseSetting.Host, "127.0.0.1:3307");
    EXPECT_TRUE(setting::DatabaseSetting.ShowSqlLog);
    EXPECT_FALSE(setting::DatabaseSetting.ShowGetSqllog);
    EXPECT_TRUE(setting::DatabaseSetting.CacheApiSql);
    EXPECT_EQ(setting::CommSetting.PortName, "/dev/ttyS0");
    ASSERT_NE(core::SnowIds, nullptr);
}

TEST(Settings, MissingWrongCaseAndBadValuesLeaveZero) {
    TempDir dir;
    SetupWith(dir,
              "[server]\n"
              "httpport = 8081\n"      // another case: not read
              "HttpsPort =\n"          // empty: unset
              "Https = 1\n"
              "Https = 3\n"            // a later duplicate wins
              "[database]\n"
              "ShowSqlLog = maybe\n");
    EXPECT_EQ(setting::ServerSetting.HttpPort, 0);
    EXPECT_EQ(setting::ServerSetting.HttpsPort, 0);
    EXPECT_EQ(setting::ServerSetting.ReadTimeout, std::chrono::seconds(0));
    EXPECT_EQ(setting::ServerSetting.ShutdownTimeout, std::chrono::seconds(10));  // its default
    EXPECT_EQ(setting::ServerSetting.Https, 3);
    EXPECT_FALSE(setting::DatabaseSetting.ShowSqlLog);
    EXPECT_TRUE(setting::AppSetting.JwtSecret.empty());  // no [app] section at all
    EXPECT_TRUE(setting::CommSetting.PortName.empty());  // no [comm]: positioning routes stay unbound
}

// A relative path setting lies under the program directory; one with a
// leading "/" is glued onto it too, unless only the absolute reading names
// something that exists.
struct PathCase {
    const char* value;
    bool underProgram;
};
class SettingsPath : public ::testing::TestWithParam<PathCase> {};
TEST_P(SettingsPath, AbsoluteStandsRelativeIsUnderTheProgram) {
    TempDir dir;
    std::string base = SetupWith(dir, std::string("[server]\nCrtPath = ") + GetParam().value + "\nKeyPath = " +
                                          GetParam().value + "\n");
    std::string expected = (GetParam().underProgram ? base : std::string()) + GetParam().value;
    EXPECT_EQ(setting::ServerSetting.CrtPath, expected);
    EXPECT_EQ(setting::ServerSetting.KeyPath, expected);
    EXPECT_EQ(setting::UnderProgram(GetParam().value), expected);
}
const PathCase kSettingsPathCases[] = {
    PathCase{"conf/a.crt", true}, PathCase{"/etc/ssl/a.crt", false},
    PathCase{"../a.crt", true}, PathCase{"", true},
    PathCase{"/conf/a.crt", true}, PathCase{"/no-such-dir/a.crt", true}};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsPath,
                         ::testing::ValuesIn(kSettingsPathCases));

// Settings files written for the glued reading keep it wherever it names
// something; the absolute reading wins only where nothing of the name is
// under the program and more of it exists outside.
struct LeadingSlashCase {
    const char* name;
    const char* underProgram;  // a file made under the program directory's copy of the head ("" none)
    const char* outside;       // a file made under the outside directory ("" none)
    const char* value;         // the setting, after the outside directory for absolute ones
    bool absolute;             // the outside directory's path is meant
};
class LeadingSlash : public ::testing::TestWithParam<LeadingSlashCase> {};
TEST_P(LeadingSlash, GluesUnlessOnlyTheAbsolutePathExists) {
    const auto& c = GetParam();
    TempDir program;
    TempDir outside;
    // The outside directory stands in for the machine's root: its path is the value's head.
    std::string head = outside.dir().substr(0, outside.dir().size() - 1);
    if (*c.underProgram) program.Write(head.substr(1) + "/" + c.underProgram, "x");
    if (*c.outside) outside.Write(c.outside, "x");
    std::string value = head + c.value;
    std::string base = SetupWith(program, "[app]\nFileSavePath = " + value + "\n[server]\nCrtPath = " + value + "\n");
    std::string expected = c.absolute ? value : base + value;
    EXPECT_EQ(setting::UnderProgram(value), expected);
    EXPECT_EQ(setting::ServerSetting.CrtPath, expected);
    bool logged = false;
    for (const auto& p : setting::ResolvedPaths()) {
        if (p.key == "FileSavePath") logged = p.value == value && p.path == expected;
    }
    EXPECT_TRUE(logged) << "FileSavePath is not among the resolved paths";
}
const LeadingSlashCase kLeadingSlashCases[] = {
    // The program directory holds it: the glued path, whatever exists outside.
    LeadingSlashCase{"gluedExists", "certs/a.crt", "certs/a.crt", "/certs/a.crt", false},
    // Only the absolute file exists.
    LeadingSlashCase{"absoluteFileExists", "", "certs/a.crt", "/certs/a.crt", true},
    // A directory to be made whose parent exists outside only.
    LeadingSlashCase{"parentOutside", "", "shared/keep", "/shared/uploads/", true},
    // Its parent exists under the program directory as well: glued.
    LeadingSlashCase{"parentOnBothSides", "shared/keep", "shared/keep", "/shared/uploads/", false}};

INSTANTIATE_TEST_SUITE_P(
    Cases, LeadingSlash,
    ::testing::ValuesIn(kLeadingSlashCases),
    [](const auto& info) { return std::string(info.param.name); });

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
const ImageSizeCase kSettingsImageSizeCases[] = {
    ImageSizeCase{"0", 0}, ImageSizeCase{"-1", -1048576},
    ImageSizeCase{"8796093022207", 8796093022207LL * 1048576},
    ImageSizeCase{"8796093022208", LLONG_MAX},
    ImageSizeCase{"99999999999999", LLONG_MAX},
    ImageSizeCase{"-99999999999999", LLONG_MIN}};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsImageSize,
                         ::testing::ValuesIn(kSettingsImageSizeCases));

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
    if (std::string(GetParam().name) == "aDirectory") std::filesystem::create_directories(dir.path() / "conf/app.ini");
    try {
        setting::Setup(dir.dir());
        FAIL() << "Setup accepted the file";
    } catch (const core::StartupError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().messageStart, 0), 0u) << e.what();
        if (std::string(GetParam().name) == "aDirectory") {
            EXPECT_NE(std::string(e.what()).find("is a directory"), std::string::npos) << e.what();
        }
    }
}

// A port, size or time-out that does not read as one ends start-up naming the key, the file and the line.
struct StrictCase {
    const char* section;
    const char* line;
};
class SettingsStrict : public ::testing::TestWithParam<StrictCase> {};
TEST_P(SettingsStrict, RefusesAValueOfTheWrongForm) {
    TempDir dir;
    std::string line = GetParam().line;
    dir.Write("conf/app.ini", std::string("[app]\nJwtSecret = k\n[") + GetParam().section + "]\n" + line + "\n");
    std::string key = line.substr(0, line.find(' '));
    try {
        setting::Setup(dir.dir());
        FAIL() << "Setup accepted " << line;
    } catch (const core::StartupError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find(key + " = "), std::string::npos) << text;
        EXPECT_NE(text.find(dir.dir() + "conf/app.ini line 4"), std::string::npos) << text;
    }
}
const StrictCase kSettingsStrictCases[] = {
    StrictCase{"server", "HttpPort = 18464x"},
    StrictCase{"server", "HttpPort = 65536"},
    StrictCase{"server", "HttpPort = -1"},
    StrictCase{"server", "ReadTimeout = 1.5"},
    StrictCase{"server", "WriteTimeout = 30s"},
    StrictCase{"server", "ShutdownTimeout = -1"},
    StrictCase{"app", "FileMaxSize = 10MB"},
    StrictCase{"app", "ImageMaxSize = 5 MB"},
    StrictCase{"app", "ThumbnailMaxWidth = wide"}};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsStrict,
                         ::testing::ValuesIn(kSettingsStrictCases));

// A malformed port that the configured mode never reads is a warning, not the end of start-up.
struct ModeNumberCase {
    const char* name;
    const char* server;  // the [server] section's lines
    bool refused;
};
class SettingsModeNumber : public ::testing::TestWithParam<ModeNumberCase> {};
TEST_P(SettingsModeNumber, IsRefusedOnlyWhereTheModeReadsIt) {
    TempDir dir;
    dir.Write("conf/app.ini", std::string("[app]\nJwtSecret = k\n[server]\n") + GetParam().server);
    std::string where = dir.dir() + "conf/app.ini line 4 [server]";
    try {
        setting::Setup(dir.dir());
        EXPECT_FALSE(GetParam().refused) << "Setup accepted it";
        ASSERT_EQ(setting::Warnings().size(), 1u);
        EXPECT_NE(setting::Warnings()[0].find(where), std::string::npos) << setting::Warnings()[0];
    } catch (const core::StartupError& e) {
        EXPECT_TRUE(GetParam().refused) << e.what();
        EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
    EXPECT_TRUE(setting::Loaded());  // the log file may say why, either way
}
const ModeNumberCase kSettingsModeNumberCases[] = {
    ModeNumberCase{"httpsPortWithoutHttps", "HttpsPort = 8443x\n", false},
    ModeNumberCase{"httpsPortWithHttps", "HttpsPort = 8443x\nHttps = 2\n", true},
    ModeNumberCase{"httpsPortHttpsOnly", "HttpsPort = 8443x\nHttps = 1\n", true},
    ModeNumberCase{"httpPortHttpsOnly", "HttpPort = 80a\nHttps = 1\n", false},
    ModeNumberCase{"httpPortPlain", "HttpPort = 80a\n", true},
    ModeNumberCase{"mdnsPortWithoutName", "Mdns_serviceport = none\n", false},
    ModeNumberCase{"mdnsPortWithBlankName", "Mdns_serviceport = none\nMdns_servicename = \" \"\n", false},
    ModeNumberCase{"mdnsPortWithName", "Mdns_serviceport = none\nMdns_servicename = tmr\n", true}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsModeNumber,
    ::testing::ValuesIn(kSettingsModeNumberCases),
    [](const auto& info) { return std::string(info.param.name); });

// What start-up goes on without is named with its file and line: misspelt
// sections and keys, switches and modes of another form.
struct WarningCase {
    const char* name;
    const char* ini;  // after "[app]\nJwtSecret = k\n"
    int line;
    const char* text;
};
class SettingsWarning : public ::testing::TestWithParam<WarningCase> {};
TEST_P(SettingsWarning, NamesTheFileAndTheLine) {
    TempDir dir;
    SetupWith(dir, std::string("[app]\nJwtSecret = k\n") + GetParam().ini);
    ASSERT_EQ(setting::Warnings().size(), 1u) << GetParam().name;
    const std::string& w = setting::Warnings()[0];
    EXPECT_NE(w.find(dir.dir() + "conf/app.ini line " + std::to_string(GetParam().line)), std::string::npos) << w;
    EXPECT_NE(w.find(GetParam().text), std::string::npos) << w;
}
const WarningCase kSettingsWarningCases[] = {
    WarningCase{"section", "[databse]\nPassword = x\n", 3, "unknown section [databse]"},
    WarningCase{"key", "[database]\nUser = u\nPasswrd = x\n", 5, "unknown key Passwrd"},
    WarningCase{"keyInAnotherCase", "[server]\nhttpport = 1\n", 4, "unknown key httpport"},
    WarningCase{"commKey", "[comm]\nPortName =\nBaudRate = 9600\n", 5, "unknown key BaudRate"},
    WarningCase{"switch", "[database]\nShowSqlLog = maybe\n", 4, "ShowSqlLog = \"maybe\""},
    WarningCase{"https", "[server]\nHttps = yes\n", 4, "Https = \"yes\""},
    WarningCase{"hoxel", "[server]\nHOXEL = true\n", 4, "HOXEL = \"true\""},
    WarningCase{"idWorkerNode", "[server]\nIdWorkerNode = one\n", 4, "IdWorkerNode = \"one\""}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWarning,
    ::testing::ValuesIn(kSettingsWarningCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, TheShippedFileAndKnownKeysWarnOfNothing) {
    TempDir dir;
    std::ifstream shipped(std::string(TMR_SOURCE_DIR) + "/conf/app.ini");
    std::stringstream text;
    text << shipped.rdbuf();
    ASSERT_FALSE(text.str().empty());
    SetupWith(dir, text.str());
    EXPECT_TRUE(setting::Warnings().empty()) << setting::Warnings()[0];
}

// Keys before any section belong to none of the records.
TEST(Settings, AKeyBeforeAnySectionIsNamed) {
    TempDir dir;
    SetupWith(dir, "HttpPort = 1\n[app]\nJwtSecret = k\n");
    ASSERT_EQ(setting::Warnings().size(), 1u);
    EXPECT_NE(setting::Warnings()[0].find("key HttpPort in " + dir.dir() + "conf/app.ini line 1"), std::string::npos)
        << setting::Warnings()[0];
}

const FailureCase kSettingsFailureCases[] = {
    FailureCase{"missing", nullptr, "setting.Setup, fail to parse 'conf/app.ini': open "},
    FailureCase{"noDelimiter", "[app]\nJwtSecret\n",
                "setting.Setup, fail to parse 'conf/app.ini': key-value delimiter not found"},
    FailureCase{"unclosedSection", "[app\n",
                "setting.Setup, fail to parse 'conf/app.ini': unclosed section"},
    FailureCase{"aDirectory", nullptr, "setting.Setup, fail to parse 'conf/app.ini': read "}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFailure,
    ::testing::ValuesIn(kSettingsFailureCases),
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
