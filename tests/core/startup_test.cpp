// Runs the built server in a temporary program directory: start-up failures,
// the command words and the stop signals.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/process.hpp"
#include "support/program_dir.hpp"
#include "support/test_db.hpp"

namespace {

using testsupport::ProgramDir;

const std::regex kStamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");

testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("startup");
    return db;
}

struct FailureCase {
    const char* name;
    ProgramDir::Settings settings;
    bool removeFile;
    const char* where;  // "err" or "out"
    const char* message;
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsWithTheMessageAndStatusOne) {
    const auto& c = GetParam();
    ProgramDir program(c.settings, &Db());
    if (c.removeFile) program.RemoveSettings();
    if (std::string(c.name) == "logDirectory") program.dir().Write("runtime", "not a directory");
    auto r = program.Run({"install"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string& text = std::string(c.where) == "err" ? r.err : r.out;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    if (std::string(c.where) == "err") {
        EXPECT_TRUE(std::regex_search(text, kStamp)) << text;
    }
    EXPECT_EQ(r.out.find("install success"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        FailureCase{"noSettingsFile", {}, true, "err", "setting.Setup, fail to parse 'conf/app.ini': open "},
        FailureCase{"emptyJwtSecret", {{"app", {{"JwtSecret", ""}}}}, false, "err", "JwtSecret is empty"},
        FailureCase{"logDirectory", {}, false, "err", "logging.Setup err: Fail to OpenFile :open "},
        FailureCase{"emptyServiceName",
                    {{"server", {{"ServerName", ""}}}},
                    false,
                    "out",
                    "service name must not be empty service.New() err service name must not be empty"}),
    [](const auto& info) { return std::string(info.param.name); });

// Uploads make only the last level of their directory, so the roots are made at start-up,
// with their parents; an absolute root stands as written.
TEST(StartUp, MakesTheSaveRootsWithTheirParents) {
    testsupport::TempDir shared;
    ProgramDir program({{"app",
                         {{"FileSavePath", "deep/docs/"},
                          {"ImageSavePath", shared.dir() + "farm/images/"},
                          {"ThumbnailSavePath", "deep/thumbs"}}}},
                       &Db());
    auto p = program.Start();
    ASSERT_TRUE(p.WaitFor("start https server listening port"));
    EXPECT_TRUE(std::filesystem::is_directory(program.dir().path() / "deep/docs"));
    EXPECT_TRUE(std::filesystem::is_directory(shared.path() / "farm/images"));
    EXPECT_TRUE(std::filesystem::is_directory(program.dir().path() / "deep/thumbs"));
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Finish().status, 0);
}

class CommandWords : public ::testing::Test {
protected:
    void SetUp() override {
        unitDir = program.dir().dir() + "units";
        std::filesystem::create_directories(unitDir);
        program.dir().Write("systemctl", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/systemctl.calls\"\n");
        std::filesystem::permissions(program.dir().path() / "systemctl", std::filesystem::perms::owner_all);
        program.dir().Write("useradd", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/useradd.calls\"\n");
        std::filesystem::permissions(program.dir().path() / "useradd", std::filesystem::perms::owner_all);
        env = {{"TMR_SYSTEMD_UNIT_DIR", unitDir},
               {"TMR_SYSTEMCTL", program.dir().dir() + "systemctl"},
               {"TMR_USERADD", program.dir().dir() + "useradd"},
               {"TMR_SERVICE_USER", Self()}};
    }
    // The user the tests run as: one that exists, whom the directories may be given to.
    static std::string Self() {
        passwd* pw = ::getpwuid(::geteuid());
        return pw ? pw->pw_name : "root";
    }
    ProgramDir program{{}, &Db()};
    std::string unitDir;
    std::map<std::string, std::string> env;
};

TEST_F(CommandWords, InstallAndRemoveThroughTheUnitDirectory) {
    auto r = program.Run({"install", "further", "words"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "install success\n");
    std::string unit = program.dir().Read("units/tmr-test.service");
    EXPECT_NE(unit.find("Description=TMR test server\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + program.binary() + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WorkingDirectory=" + program.dir().path().string() + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << unit;
    EXPECT_FALSE(std::filesystem::exists(program.dir().path() / "useradd.calls"));  // the user exists

    r = program.Run({"install"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "install err service tmr-test already exists\n");

    r = program.Run({"remove"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Uninstall success\n");
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));

    r = program.Run({"remove"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Uninstall err service tmr-test is not installed\n");
    EXPECT_EQ(program.dir().Read("systemctl.calls"),
              "daemon-reload\nenable tmr-test.service\nstart tmr-test.service\n"
              "stop tmr-test.service\ndisable tmr-test.service\ndaemon-reload\n");
}

// The unit runs as a user of its own, confined to what the server writes.
TEST_F(CommandWords, TheUnitConfinesTheServiceToItsDirectories) {
    testsupport::TempDir uploads;
    program.WriteSettings({{"app", {{"FileSavePath", "files/docs/"}, {"ImageSavePath", uploads.dir() + "images/"}}}});
    auto r = program.Run({"install"}, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string unit = program.dir().Read("units/tmr-test.service");
    std::string base = program.dir().dir();
    for (const std::string& line :
         {std::string("User=") + Self(), std::string("Wants=network-online.target"),
          std::string("After=network-online.target mariadb.service"), std::string("NoNewPrivileges=yes"),
          std::string("ProtectSystem=strict"), std::string("PrivateTmp=yes"), std::string("ProtectHome=yes"),
          std::string("LimitNOFILE=65536"), std::string("ExecReload=/bin/kill -HUP $MAINPID"),
          std::string("TimeoutStopSec=15"),
          "ReadWritePaths=" + base + "runtime/logs/ " + base + "files/docs/ " + uploads.dir() + "images/",
          std::string("WantedBy=multi-user.target")}) {
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
    }
    EXPECT_TRUE(std::filesystem::is_directory(uploads.path() / "images"));
    EXPECT_TRUE(std::filesystem::is_directory(program.dir().path() / "files/docs"));

    // systemd's own judgement of the unit, where its tools are installed.
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    std::string path = unitDir + "/tmr-test.service";
    auto verify = testsupport::Run("/usr/bin/systemd-analyze", {"verify", "--man=no", path});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    auto security = testsupport::Run("/usr/bin/systemd-analyze", {"security", "--offline=yes", "--no-pager", path});
    std::smatch m;
    std::string text = security.out + security.err;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Overall exposure level for \S+: (\d+\.\d+))"))) << text;
    EXPECT_LE(std::stod(m[1]), 4.0) << text;
}

// A service user that is missing is made as a system user without a login.
TEST_F(CommandWords, InstallMakesAMissingUserAndFailsWhenItIsNotMade) {
    env["TMR_SERVICE_USER"] = "tmr-no-such-user-x";
    auto r = program.Run({"install"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "install err user tmr-no-such-user-x was not made\n");
    EXPECT_EQ(program.dir().Read("useradd.calls"),
              "--system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "
              "tmr-no-such-user-x\n");
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));
}

TEST_F(CommandWords, AFailedEnableLeavesNoUnitBehind) {
    program.dir().Write("systemctl", "#!/bin/sh\nexit 3\n");
    auto r = program.Run({"install"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("install err ", 0), 0u) << r.out;
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));
}

// They print and exit before anything else: no settings file is needed.
TEST(StartUp, HelpAndVersionPrintAndExit) {
    ProgramDir program({}, &Db());
    program.RemoveSettings();
    auto help = program.Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tmr-server", 0), 0u) << help.out;
    auto version = program.Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(tmr-server \d+\.\d+\.\d+\n)"))) << version.out;
}

TEST_F(CommandWords, OtherCasesRunTheServerUntilStopped) {
    for (const char* word : {"Install", "INSTALL", "Remove", ""}) {
        for (int sig : {SIGINT, SIGTERM}) {
            auto p = program.Start({word}, env);
            ASSERT_TRUE(p.WaitFor("start https server listening port")) << word;
            p.Signal(sig);
            auto r = p.Finish();
            EXPECT_EQ(r.status, 0) << word;
            EXPECT_NE(r.out.find("程序被关闭\n"), std::string::npos) << word << r.out;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));
}

}  // namespace
