// Runs the built server in a temporary program directory: start-up failures,
// the command words and the stop signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/program_dir.hpp"
#include "support/regex.hpp"
#include "support/test_db.hpp"

namespace {

using testsupport::ProgramDir;

// A console line: the stamp at the start of a line (the log directory may come first).
const testsupport::Regex kStamp(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");

// Built on the first call and shared by the tests of this process, as a static local is
// constructed once. It is destroyed at exit, after the program directories that were given its
// address.
testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("startup");
    return db;
}

// One start that must fail. settings holds values by section and key, removeFile takes the
// settings file away before the run, and where picks the stream that message is sought in: "err"
// is standard error, another value standard output.
struct FailureCase {
    const char* name;
    ProgramDir::Settings settings;
    bool removeFile;
    const char* where;  // "err" or "out"
    const char* message;
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

// The program is given the word install, yet the failure has to come first: status 1 alone would
// not tell the two apart, so the last check also rules out a success line.
TEST_P(StartupFailure, EndsWithTheMessageAndStatusOne) {
    const auto& c = GetParam();
    ProgramDir program(c.settings, &Db());
    if (c.removeFile) program.RemoveSettings();
    // A regular file named runtime stands where a directory is needed, so the log directory below
    // it cannot be made. It has to be in place before Run.
    if (std::string(c.name) == "logDirectory") program.dir().Write("runtime", "not a directory");
    auto r = program.Run({"install"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string& text = std::string(c.where) == "err" ? r.err : r.out;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // The stamp is asked of standard error alone; messages expected on standard output are matched
    // by their text.
    if (std::string(c.where) == "err") {
        EXPECT_TRUE(kStamp.Search(text)) << text;
    }
    EXPECT_EQ(r.out.find("install success"), std::string::npos);
}

// Each message is sought as a part of the output. Two of them stop after "open ", so whatever
// follows that word is not compared.
const FailureCase kStartupFailureCases[] = {
    FailureCase{"noSettingsFile", {}, true, "err", "setting.Setup, fail to parse 'conf/app.ini': open "},
    FailureCase{"emptyJwtSecret", {{"app", {{"JwtSecret", ""}}}}, false, "err", "JwtSecret is empty"},
    FailureCase{"logDirectory", {}, false, "err", "logging.Setup err: Fail to OpenFile :open "},
    FailureCase{"emptyServiceName",
                {{"server", {{"ServerName", ""}}}},
                false,
                "out",
                "service name must not be empty service.New() err service name must not be empty"}};

// The lambda turns the name field into the last part of the test's name. GoogleTest wants these
// names unique and made of letters, digits and underscores, so a new case needs such a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::ValuesIn(kStartupFailureCases),
    [](const auto& info) { return std::string(info.param.name); });

// Once the settings are read, the log file's path is known: a start-up
// failure found then is in the log file too, not on the console alone.
struct LoggedFailureCase {
    const char* name;
    ProgramDir::Settings settings;
    const char* message;
};
class StartupFailureLogged : public ::testing::TestWithParam<LoggedFailureCase> {};
TEST_P(StartupFailureLogged, IsInTheLogFile) {
    ProgramDir program(GetParam().settings, &Db());
    // No command word is given, so this is a plain server start. The reason must turn up twice: on
    // standard error, and in the log file together with "start-up failed:".
    auto r = program.Run({});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    std::string log = program.Log();
    EXPECT_NE(log.find("start-up failed:"), std::string::npos) << log;
    EXPECT_NE(log.find(GetParam().message), std::string::npos) << log;
}
// Values are written as text and quoted back in the message. A port ends at 65535, so 70000 is too
// high and -1 too low; 10MB is refused because a size is a bare number.
const LoggedFailureCase kStartupFailureLoggedCases[] = {
    LoggedFailureCase{"portOutOfRange", {{"server", {{"HttpPort", "70000"}}}}, "HttpPort = \"70000\""},
    LoggedFailureCase{"negativePort", {{"server", {{"HttpPort", "-1"}}}}, "HttpPort = \"-1\""},
    LoggedFailureCase{"sizeWithAUnit", {{"app", {{"FileMaxSize", "10MB"}}}}, "FileMaxSize = \"10MB\""},
    LoggedFailureCase{"emptyJwtSecret", {{"app", {{"JwtSecret", ""}}}}, "JwtSecret is empty"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailureLogged,
    ::testing::ValuesIn(kStartupFailureLoggedCases),
    [](const auto& info) { return std::string(info.param.name); });

// A misspelt section or key is named on the console and in the log file, with
// the file and the line, and start-up goes on; the log says where each path leads.
TEST(StartUp, UnknownSectionsAndKeysAreWarnedOfAndStartUpGoesOn) {
    // Three kinds of slip in one file: for databse the section is named, for Passwrd the key
    // within a known section, and for Https the value, which is not a number.
    ProgramDir program({{"databse", {{"Password", "x"}}}, {"database", {{"Passwrd", "x"}}}, {"server", {{"Https", "yes"}}}},
                       &Db());
    auto p = program.Start();
    // Waiting for this line first makes sure that the signal meets a running server, which can
    // then end in order with status 0.
    ASSERT_TRUE(p.WaitFor("start https server listening port"));
    p.Signal(SIGTERM);
    auto r = p.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string file = program.dir().dir() + "conf/app.ini line ";
    std::string log = program.Log();
    // The expected texts stop after "line ", so the line's number is left open here.
    for (const std::string& text : {"unknown section [databse] in " + file, "unknown key Passwrd in " + file,
                                    "Https = \"yes\" in " + file}) {
        EXPECT_NE(r.err.find(" setting.Setup, WARNING: " + text), std::string::npos) << text << "\n" << r.err;
        EXPECT_NE(log.find("[WARNING]"), std::string::npos) << log;
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
    // A relative value is logged with the path it leads to: in a program directory /tmp/p/,
    // runtime/ is shown as /tmp/p/runtime/.
    EXPECT_NE(log.find("[setting RuntimeRootPath = runtime/ -> " + program.dir().dir() + "runtime/]"), std::string::npos)
        << log;
}

// Under systemd (Type=notify) the unit is started once the server listens: it
// says so over $NOTIFY_SOCKET, and that it stops.
TEST(StartUp, TellsTheServiceManagerOnceItListens) {
    testsupport::TempDir sockets;
    std::string path = sockets.dir() + "notify";
    // The socket is bound before the server starts, because a datagram sent to a path without one
    // fails. Datagrams keep their bounds, so READY=1 and STOPPING=1 are read as two messages.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array and addr is zero-filled, so a path strictly shorter than the array
    // keeps a closing zero after the memcpy. With Linux's 108 bytes, a path of 107 fits and one of
    // 108 is refused.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Waits up to ms milliseconds for one datagram. A time-out, an error and an empty datagram all
    // give "", so a result of "" means that no text came.
    auto receive = [fd](int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return std::string();
        char buf[256];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    };

    ProgramDir program({}, &Db());
    auto p = program.Start({}, {{"NOTIFY_SOCKET", path}});
    EXPECT_EQ(receive(20000), "READY=1");
    // Tried right after READY=1, so a server that announced itself before it listened could fail
    // here.
    EXPECT_TRUE(testsupport::PortOpen(static_cast<unsigned short>(program.httpPort())));
    p.Signal(SIGTERM);
    EXPECT_EQ(receive(10000), "STOPPING=1");
    EXPECT_EQ(p.Finish().status, 0);

    // A server that cannot listen says nothing: the start fails.
    ProgramDir failing({{"server", {{"HttpPort", "0"}}}}, &Db());
    // Run returns once the process has ended, so a message it had sent would already be queued on
    // the socket; a short wait is enough to find none.
    auto f = failing.Run({}, {{"NOTIFY_SOCKET", path}});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(receive(200), "");
    ::close(fd);
}

// Uploads make only the last level of their directory, so the roots are made at start-up,
// with their parents; an absolute root stands as written.
TEST(StartUp, MakesTheSaveRootsWithTheirParents) {
    testsupport::TempDir shared;
    // The values differ in form: relative with a closing slash, absolute, and relative without the
    // slash. The directory of shared exists but farm does not, so the absolute reading holds and
    // farm has to be made as a parent.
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
        // A started unit is active; the state says so.
        program.dir().Write("systemctl",
                            "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/systemctl.calls\"\n"
                            "[ \"$1\" = is-active ] && echo active\nexit 0\n");
        // The script needs the execute permission, or the server could not run it.
        std::filesystem::permissions(program.dir().path() / "systemctl", std::filesystem::perms::owner_all);
        // This one records its arguments and succeeds, but makes no user: a missing user stays
        // missing.
        program.dir().Write("useradd", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/useradd.calls\"\n");
        std::filesystem::permissions(program.dir().path() / "useradd", std::filesystem::perms::owner_all);
        env = {{"TMR_SYSTEMD_UNIT_DIR", unitDir},
               {"TMR_SYSTEMCTL", program.dir().dir() + "systemctl"},
               {"TMR_USERADD", program.dir().dir() + "useradd"},
               {"TMR_SERVICE_USER", Self()}};
    }
    // The user the tests run as: one that exists, whom the directories may be given to.
    static std::string Self() {
        // getpwuid gives null when the user id has no entry, as can happen in a container; root is
        // the fallback then.
        passwd* pw = ::getpwuid(::geteuid());
        return pw ? pw->pw_name : "root";
    }
    ProgramDir program{{}, &Db()};
    std::string unitDir;
    std::map<std::string, std::string> env;
};

TEST_F(CommandWords, InstallAndRemoveThroughTheUnitDirectory) {
    // Words after install change nothing: the result is that of install alone.
    auto r = program.Run({"install", "further", "words"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "install success\n");
    std::string unit = program.dir().Read("units/tmr-test.service");
    EXPECT_NE(unit.find("Description=TMR test server\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + program.binary() + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WorkingDirectory=" + program.dir().path().string() + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << unit;
    EXPECT_FALSE(std::filesystem::exists(program.dir().path() / "useradd.calls"));  // the user exists

    // The second install finds the unit file and is refused. The list of calls at the end shows
    // that it got no further, as it adds none.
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
    // These are the calls of the first install, up to is-active, and of the first remove. The
    // refused second install and second remove left no trace between or after them.
    EXPECT_EQ(program.dir().Read("systemctl.calls"),
              "daemon-reload\nenable tmr-test.service\nstart tmr-test.service\nis-active tmr-test.service\n"
              "stop tmr-test.service\ndisable tmr-test.service\ndaemon-reload\n");
}

// The unit runs as a user of its own, confined to what the server writes.
TEST_F(CommandWords, TheUnitConfinesTheServiceToItsDirectories) {
    testsupport::TempDir uploads;
    // The unit is built from the settings, so they are written before install runs.
    program.WriteSettings({{"app", {{"FileSavePath", "files/docs/"}, {"ImageSavePath", uploads.dir() + "images/"}}}});
    auto r = program.Run({"install"}, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string unit = program.dir().Read("units/tmr-test.service");
    std::string base = program.dir().dir();
    // Each line is sought between two line breaks, so a longer line that merely contains it does
    // not count. ReadWritePaths lists the log directory and then the save directories, the
    // relative one with the program directory in front and the absolute one as written.
    for (const std::string& line :
         {std::string("User=") + Self(), std::string("Wants=network-online.target"),
          std::string("After=network-online.target mariadb.service"), std::string("NoNewPrivileges=yes"),
          std::string("ProtectSystem=strict"), std::string("PrivateTmp=yes"), std::string("ProtectHome=yes"),
          std::string("LimitNOFILE=65536"), std::string("Type=notify"), std::string("NotifyAccess=main"), std::string("ExecReload=/bin/kill -HUP $MAINPID"),
          std::string("TimeoutStopSec=15"),
          "ReadWritePaths=" + base + "runtime/logs/ " + base + "files/docs/ " + uploads.dir() + "images/",
          std::string("WantedBy=multi-user.target")}) {
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
    }
    // Install has to make these directories itself: systemd refuses to start a unit whose
    // ReadWritePaths names a missing path without a leading "-".
    EXPECT_TRUE(std::filesystem::is_directory(uploads.path() / "images"));
    EXPECT_TRUE(std::filesystem::is_directory(program.dir().path() / "files/docs"));

    // systemd's own judgement of the unit, where its tools are installed.
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    std::string path = unitDir + "/tmr-test.service";
    auto verify = testsupport::Run("/usr/bin/systemd-analyze", {"verify", "--man=no", path});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    // The offline form judges the unit file itself, without a loaded service. The level runs from
    // 0 to 10 and lower means more confined: "Overall exposure level for tmr-test.service: 3.1"
    // gives m[1] = "3.1", which passes the limit of 4.0.
    auto security = testsupport::Run("/usr/bin/systemd-analyze", {"security", "--offline=yes", "--no-pager", path});
    std::vector<std::string> m;
    std::string text = security.out + security.err;
    // This has to be an ASSERT, as m[1] is read below and is filled by a match.
    ASSERT_TRUE(testsupport::Regex(R"(Overall exposure level for \S+: (\d+\.\d+))").Search(text, &m)) << text;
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

// A unit that cannot start (its port held, say) is no success: install waits
// for it to settle, shows why from the journal and leaves nothing installed.
struct FailedStartCase {
    const char* name;
    const char* systemctl;  // the fake's answers after logging the call
    const char* calls;      // every call, in order
};
// The parameter comes through WithParamInterface because CommandWords already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class InstallOfAFailingUnit : public CommandWords, public ::testing::WithParamInterface<FailedStartCase> {};
TEST_P(InstallOfAFailingUnit, ExitsOneWithTheJournalsLastLines) {
    program.dir().Write("systemctl", std::string("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/systemctl.calls\"\n") +
                                         GetParam().systemctl);
    // The output is a fixed line that install must pass on. Its arguments are written with ">", so
    // the file holds the last call alone.
    program.dir().Write("journalctl",
                        "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/journalctl.calls\"\n"
                        "echo 'tmr-server[42]: server: HttpPort: listen tcp :8081: Address already in use'\n");
    std::filesystem::permissions(program.dir().path() / "journalctl", std::filesystem::perms::owner_all);
    env["TMR_JOURNALCTL"] = program.dir().dir() + "journalctl";
    auto r = program.Run({"install"}, env);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.rfind("install err tmr-test.service did not start", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("tmr-server[42]: server: HttpPort: listen tcp :8081: Address already in use\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("install success"), std::string::npos) << r.out;
    EXPECT_EQ(program.dir().Read("journalctl.calls"), "--no-pager -n 20 -u tmr-test.service\n");
    // The whole list is compared, so the clean-up is checked with its order: stop, disable, then
    // daemon-reload.
    EXPECT_EQ(program.dir().Read("systemctl.calls"), GetParam().calls);
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));
}
// In the first case start exits 1, so is-active is not asked and the clean-up follows at once. In
// the second start exits 0, is-active prints "failed" with status 3, and the same clean-up
// follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallOfAFailingUnit,
    ::testing::Values(
        // The start job fails: the process ended before it said it was ready.
        FailedStartCase{"startFails", "[ \"$1\" = start ] && exit 1\nexit 0\n",
                        "daemon-reload\nenable tmr-test.service\nstart tmr-test.service\n"
                        "stop tmr-test.service\ndisable tmr-test.service\ndaemon-reload\n"},
        // The start returned, and the unit failed then.
        FailedStartCase{"failedAfterStart", "[ \"$1\" = is-active ] && { echo failed; exit 3; }\nexit 0\n",
                        "daemon-reload\nenable tmr-test.service\nstart tmr-test.service\nis-active tmr-test.service\n"
                        "stop tmr-test.service\ndisable tmr-test.service\ndaemon-reload\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandWords, AFailedEnableLeavesNoUnitBehind) {
    // Every call fails with 3, including those of a clean-up, so removing the unit file must not
    // depend on systemctl succeeding.
    program.dir().Write("systemctl", "#!/bin/sh\nexit 3\n");
    auto r = program.Run({"install"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("install err ", 0), 0u) << r.out;
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));
}

// They print and exit before anything else: no settings file is needed.
TEST(StartUp, HelpAndVersionPrintAndExit) {
    ProgramDir program({}, &Db());
    // Without the file a normal start ends with status 1, so status 0 below shows that these words
    // are handled before the settings are read.
    program.RemoveSettings();
    auto help = program.Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tmr-server", 0), 0u) << help.out;
    auto version = program.Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(testsupport::Regex(R"(tmr-server \d+\.\d+\.\d+\n)").Match(version.out)) << version.out;
}

// Command words count in lower case alone; another spelling or an empty word starts the server.
// Four words with two signals make eight runs, one after the other in the same directory.
TEST_F(CommandWords, OtherCasesRunTheServerUntilStopped) {
    for (const char* word : {"Install", "INSTALL", "Remove", ""}) {
        for (int sig : {SIGINT, SIGTERM}) {
            auto p = program.Start({word}, env);
            ASSERT_TRUE(p.WaitFor("start https server listening port")) << word;
            p.Signal(sig);
            // Finish must come before the next Start, because the runs share the program directory
            // and its settings, the port among them.
            auto r = p.Finish();
            EXPECT_EQ(r.status, 0) << word;
            EXPECT_NE(r.out.find("程序被关闭\n"), std::string::npos) << word << r.out;
        }
    }
    // No unit file may exist after the runs, or "Install" was taken for the command.
    EXPECT_FALSE(std::filesystem::exists(unitDir + "/tmr-test.service"));
}

}  // namespace
