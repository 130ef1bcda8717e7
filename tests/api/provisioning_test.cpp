// Database provisioning and the echo, against the real server and the
// loopback MariaDB, and the rules they rest on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include "api/provision_rules.hpp"
#include "db/identifier.hpp"
#include "support/json.hpp"
#include "support/program_dir.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;

// --- rules

struct NameCase {
    std::string name;
    bool ok;
};

// GoogleTest finds this overload by argument lookup and uses it to show the case in failure
// messages; without it, a struct it cannot stream is dumped as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class DatabaseNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DatabaseNames, Rule) { EXPECT_EQ(api::ValidDatabaseName(GetParam().name), GetParam().ok); }

// The length cases sit on both sides of the limit: 64 letters pass, 65 fail. The name with a zero
// byte is built with an explicit length of 3, since a plain literal would stop at the zero and
// test the valid name "a". The last two are malformed UTF-8: a two-byte sequence cut after its
// first byte, and an overlong form.
INSTANTIATE_TEST_SUITE_P(
    Provisioning, DatabaseNames,
    ::testing::Values(NameCase{"farm_01", true}, NameCase{"$x", true}, NameCase{"123", true},
                      NameCase{"牧场数据", true}, NameCase{std::string(64, 'a'), true},
                      NameCase{"", false}, NameCase{std::string(65, 'a'), false}, NameCase{"a b", false},
                      NameCase{"a-b", false}, NameCase{"a`b", false}, NameCase{"a;b", false},
                      NameCase{"a.b", false}, NameCase{"a/b", false}, NameCase{std::string("a\0b", 3), false},
                      NameCase{"\xF0\x9F\x90\x84", false},  // beyond U+FFFF
                      NameCase{"a\xC3", false}, NameCase{"\xC0\xAF", false}));

TEST(Provisioning, SixtyFourCharactersCountCharactersNotBytes) {
    std::string name;
    // This character takes three bytes in UTF-8, so the name is 192 bytes long and still passes.
    // One ASCII letter more makes 65 characters and fails, which a byte limit of 64 could not tell
    // apart.
    for (int i = 0; i < 64; ++i) name += "牧";
    EXPECT_TRUE(api::ValidDatabaseName(name));
    EXPECT_FALSE(api::ValidDatabaseName(name + "a"));
}

TEST(Provisioning, ScriptPiecesAndPorts) {
    // Splitting cuts at each ";" and drops nothing, so a script with n semicolons gives n + 1
    // pieces, and an empty script gives one empty piece. Pieces are not trimmed, and quotes do not
    // protect a semicolon: a provisioning script cannot hold one inside a string literal.
    EXPECT_EQ(api::SplitScript("a;b;"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(api::SplitScript("a;\n"), (std::vector<std::string>{"a", "\n"}));
    EXPECT_EQ(api::SplitScript("select 'x;y'"), (std::vector<std::string>{"select 'x", "y'"}));
    EXPECT_EQ(api::SplitScript(""), (std::vector<std::string>{""}));
    EXPECT_EQ(api::ParsePort("3306"), 3306u);
    // The accepted range ends at 65535 and excludes 0. The whole text must be digits, so a leading
    // space, a sign or a trailing ".0" refuses it instead of being skipped or cut off.
    for (const char* bad : {"", "0", "65536", "33o6", " 3306", "-1", "3306.0"}) EXPECT_FALSE(api::ParsePort(bad)) << bad;
    EXPECT_EQ(db::QuoteIdentifier("a`b"), "`a``b`");
}

// The configured value counts when the allowed list is empty; once the list has an entry, it
// replaces the configured host instead of adding to it.
struct HostCase {
    std::string host;
    std::vector<std::string> allowed;
    std::string configured;
    bool ok;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.host << " / " << c.configured; }

class ProvisionHosts : public ::testing::TestWithParam<HostCase> {};

TEST_P(ProvisionHosts, Allowed) {
    const auto& c = GetParam();
    EXPECT_EQ(api::ProvisionHostAllowed(c.host, c.allowed, c.configured), c.ok);
}

INSTANTIATE_TEST_SUITE_P(
    Provisioning, ProvisionHosts,
    ::testing::Values(
        // empty list: the host of the configured Host only, ports not compared
        HostCase{"127.0.0.1", {}, "127.0.0.1:3307", true}, HostCase{"127.0.0.1", {}, "127.0.0.1", true},
        HostCase{"localhost", {}, "127.0.0.1:3307", false}, HostCase{"10.0.0.9", {}, "127.0.0.1:3307", false},
        HostCase{"DB.farm", {}, "db.FARM:3306", true}, HostCase{"::1", {}, "[::1]:3306", true},
        HostCase{"[::1]", {}, "[::1]:3306", true}, HostCase{"127.0.0.1", {}, "", true},
        HostCase{"", {}, "", false},
        // a list
        HostCase{"db2", {"db1", "DB2:3306"}, "127.0.0.1:3307", true},
        HostCase{"127.0.0.1", {"db1"}, "127.0.0.1:3307", false},
        HostCase{"db1:3306", {"db1"}, "", false}, HostCase{"db1 ", {"db1"}, "", false},
        HostCase{"fe80::1", {"[fe80::1]:3306"}, "", true}, HostCase{"fe80::1", {"fe80::1"}, "", true}));

// --- endpoints

class Provision : public testsupport::ServerSuite<Provision> {
public:
    // The server creates these databases next to the shared one, so they are dropped by name. IF
    // EXISTS is needed because the tests for p3, p4 and p5 expect no database to have been
    // created.
    static void TearDownTestSuite() {
        const auto& db = testsupport::SharedDatabase();
        for (const auto& name : {Name("p1"), Name("p2"), Name("p3"), Name("p4"), Name("p5")}) {
            db.Exec("DROP DATABASE IF EXISTS `" + name + "`");
        }
    }

protected:
    // Runs before each test, so a script replaced or deleted by one test does not reach the next.
    // These two statements are the source of the table count of 2 in the p1 test.
    void SetUp() override { SetScript("CREATE TABLE feed (id INT PRIMARY KEY);CREATE TABLE pen (id INT PRIMARY KEY);"); }

    // Prefixing the shared database's name keeps the created databases apart from others on the
    // same server.
    static std::string Name(const std::string& suffix) { return testsupport::SharedDatabase().name() + "_" + suffix; }
    // Leaves exactly one script row: the old rows go first, then the new text is inserted as a
    // single value.
    static void SetScript(const std::string& script) {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("DELETE FROM sql_new");
        MYSQL* conn = db.Connect();
        std::string sql = "INSERT INTO sql_new (`sql`) VALUES ('";
        // Escaping can double each byte and adds a terminating zero, hence twice the size plus
        // one. The call returns the length without that zero, and the string is cut to it. It
        // needs an open connection because the escaping follows that connection's character set.
        std::string escaped(script.size() * 2 + 1, '\0');
        escaped.resize(mysql_real_escape_string(conn, escaped.data(), script.data(), script.size()));
        sql += escaped + "')";
        mysql_query(conn, sql.c_str());
        mysql_close(conn);
    }
    static long long Count(const std::string& sql) { return std::stoll(Value(sql)); }
    static long long Tables(const std::string& database) {
        return Count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" + database + "'");
    }
    static long long Databases(const std::string& database) {
        return Count("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = '" + database + "'");
    }

    // An empty port means the real server's own; any other text is sent unchanged, which lets a
    // test pass something that is not a number.
    json Body(const std::string& name, const std::string& host = "127.0.0.1", const std::string& port = "") {
        const auto& s = testsupport::SharedDatabase().server();
        return {{"databaseName", name},
                {"user", s.user},
                {"passWord", s.password},
                {"host", host},
                {"port", port.empty() ? std::to_string(s.port) : port}};
    }
    // The reply's payload text; fails the test unless the envelope is 200/200.
    static std::string Reply(const std::string& path, const json& body, const std::string& user = "admin") {
        auto r = Post("/authdata" + path, body.dump(), testsupport::TypeAndToken("application/json", user));
        EXPECT_EQ(r.status, 200) << r.body;
        json reply = json::parse(r.body, nullptr, false);
        // A failed provisioning also arrives as 200/200. Success or failure shows in the payload's
        // opening word, so callers have to compare the text.
        EXPECT_EQ(reply.value("code", 0), 200) << r.body;
        // When the payload is not a string the whole body is returned, so the caller's failed
        // comparison shows what came back.
        return reply.contains("data") && reply["data"].is_string() ? reply["data"].get<std::string>() : r.body;
    }
};

TEST_F(Provision, FirstRunCreatesTheDatabaseAndSecondReportsTheLastFailure) {
    std::string name = Name("p1");
    // The script ends in ";", so its last piece is empty, yet the answer is success: an empty
    // piece does not count as a failure, unlike the lone line break in the p2 test.
    EXPECT_EQ(Reply("/Testpartitions", Body(name)), "成功" + name);
    EXPECT_EQ(Tables(name), 2);
    // Both creations fail the second time; the last one is answered.
    EXPECT_EQ(Reply("/Testpartitions", Body(name)), "失败Error 1050: Table 'pen' already exists");
    EXPECT_EQ(Tables(name), 2);
}

TEST_F(Provision, EveryPieceRunsAndTheLastFailureIsAnswered) {
    std::string name = Name("p2");
    // A line break after the last ";" is a piece of its own; a bad piece in
    // the middle does not stop the ones after it.
    SetScript("CREATE TABLE a (id INT);bogus statement;CREATE TABLE b (id INT);\n");
    // Four pieces run: a table, a syntax error, a table, and the line break. The line break fails
    // last, so its error 1065 hides that of the bogus statement, while both tables exist.
    EXPECT_EQ(Reply("/Testpartitions", Body(name)), "失败Error 1065: Query was empty");
    EXPECT_EQ(Tables(name), 2);
}

TEST_F(Provision, BadPortsAndUnreachableServersCreateNothing) {
    // The first port fails to parse; the second is a valid number with no listener behind it, so
    // the failure comes from the connection attempt.
    for (std::string port : {std::string("abc"), std::to_string(testsupport::FreePort())}) {
        std::string reply = Reply("/Testpartitions", Body(Name("p3"), "127.0.0.1", port));
        EXPECT_EQ(reply.rfind("失败", 0), 0u) << reply;
        EXPECT_NE(reply.find(port == "abc" ? "invalid port" : "Can't connect"), std::string::npos) << reply;
    }
    EXPECT_EQ(Databases(Name("p3")), 0);
}

TEST_F(Provision, BadNamesAreRefusedBeforeAnyConnection) {
    for (std::string bad : {Name("p4") + "-x", Name("p4") + " x", Name("p4") + "`x", Name("p4") + std::string(64, 'x'),
                            std::string()}) {
        std::string reply = Reply("/Testpartitions", Body(bad));
        EXPECT_EQ(reply.rfind("失败database name", 0), 0u) << reply;
    }
    // Counts by prefix, because the refused names share this start and differ in what follows.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name LIKE '" + Name("p4") + "%'"), 0);
}

TEST_F(Provision, HostsOutsideTheListAreRefusedWithoutAConnection) {
    // A listener of our own: a connection attempt would show as a pending accept.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string port = std::to_string(ntohs(addr.sin_port));

    // Hosts are compared as text, not resolved: "localhost" is refused although it means loopback,
    // and so is the permitted address once a port is attached.
    for (const std::string& host : std::vector<std::string>{"localhost", "127.0.0.2", "[127.0.0.1]:" + port, "127.0.0.1:" + port}) {
        std::string reply = Reply("/Testpartitions", Body(Name("p5"), host, port));
        EXPECT_EQ(reply, "失败host \"" + host + "\" is not listed in ProvisionHosts");
    }
    // The kernel completes connections into the backlog without an accept, so an attempt would be
    // waiting here. Non-blocking mode makes accept return -1 at once when there is none; otherwise
    // the passing case would hang.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    EXPECT_LT(accept(fd, nullptr, nullptr), 0) << "the server connected";
    close(fd);
    EXPECT_EQ(Databases(Name("p5")), 0);
}

TEST_F(Provision, PasswordIsNeverEchoed) {
    json body = Body(Name("p5"));
    body["passWord"] = "wrong-pw-6d1f";
    std::string reply = Reply("/Testpartitions", body);
    EXPECT_EQ(reply.rfind("失败Error 1045: Access denied", 0), 0u) << reply;
    EXPECT_EQ(reply.find("wrong-pw-6d1f"), std::string::npos);
    EXPECT_EQ(Stdout().find("wrong-pw-6d1f"), std::string::npos);
    EXPECT_EQ(Stderr().find("wrong-pw-6d1f"), std::string::npos);
    // Shows that the failure was logged, so the checks above searched output that covers this
    // attempt.
    EXPECT_NE(Stderr().find("err3 Error 1045"), std::string::npos);
    EXPECT_EQ(Databases(Name("p5")), 0);
}

TEST_F(Provision, ScriptTableEmptyOrUnreadable) {
    testsupport::SharedDatabase().Exec("DELETE FROM sql_new");
    EXPECT_EQ(Reply("/Testpartitions", Body(Name("p5"))), "失败：sql_new holds no script");
    testsupport::SharedDatabase().Exec("RENAME TABLE sql_new TO sql_new_away");
    std::string reply = Reply("/Testpartitions", Body(Name("p5")));
    // The table gets its name back before the reply is checked, since SetUp of a later test writes
    // to it.
    testsupport::SharedDatabase().Exec("RENAME TABLE sql_new_away TO sql_new");
    // A script that cannot be read is answered with a full-width colon after the failure word;
    // errors from running it or connecting have none.
    EXPECT_EQ(reply.rfind("失败：Error 1146: ", 0), 0u) << reply;
    EXPECT_EQ(Databases(Name("p5")), 0);
}

TEST_F(Provision, EchoNamesTheLoggedInUser) {
    EXPECT_EQ(Reply("/testdata", {{"sql", "abc"}}, "admin"), "你录入的名字是：abc；token:admin");
    // A missing field is echoed as empty text, not refused.
    EXPECT_EQ(Reply("/testdata", json::object(), "ann"), "你录入的名字是：；token:ann");
    EXPECT_EQ(Reply("/testdata", {{"sql", 2.50}}, "ann"), "你录入的名字是：2.5；token:ann");
    auto r = Post("/authdata/testdata", R"({"sql":"abc"})", {});
    EXPECT_NE(r.body.find("\"code\":400"), std::string::npos) << r.body;
}

}  // namespace
