// Runs the built server in a temporary program directory: start-up failures,
// the command words and the stop signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>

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

class CommandWords : public ::testing::Test {
protected:
    void SetUp() override {
        unitDir = program.dir().dir() + "units";
        std::filesystem::create_directories(unitDir);
        program.dir().Write("systemctl", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/systemctl.calls\"\n");
        std::filesystem::permissions(program.dir().path() / "systemctl", std::filesystem::perms::owner_all);
        env = {{"TMR_SYSTEMD_UNIT_DIR", unitDir}, {"TMR_SYSTEMCTL", program.dir().dir() + "systemctl"}};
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

    r = program.Run({"install"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "install err service tmr-test already exists\n");

    r = program.Run({"remove"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Uninstall success\n");
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));

    r = program.Run({"remove"}, env);
    EXPECT_EQ(r.out, "Uninstall err service tmr-test is not installed\n");
    EXPECT_EQ(program.dir().Read("systemctl.calls"),
              "daemon-reload\nenable tmr-test.service\ndisable tmr-test.service\ndaemon-reload\n");
}

TEST_F(CommandWords, AFailedEnableLeavesNoUnitBehind) {
    program.dir().Write("systemctl", "#!/bin/sh\nexit 3\n");
    auto r = program.Run({"install"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("install err ", 0), 0u) << r.out;
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));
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
