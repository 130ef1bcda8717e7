// The login endpoints, the token check of "/authdata" and the WeChat exchange,
// against the real server and MariaDB.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "auth/token.hpp"
#include "support/json_values.hpp"
#include "support/server_suite.hpp"
#include "support/stub_http_server.hpp"

namespace {

using nlohmann::json;
using testsupport::HttpClient;
using testsupport::HttpResponse;

const std::string kKey = "test-secret";  // the fixture's JwtSecret

// Each character takes three bytes in UTF-8, so 100 of them are 300 bytes. This lets the length
// cases show that the limit counts characters and not bytes.
std::string Chinese(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "饲";
    return s;
}

// Both suites of this file share one server and one set of rows.
class Login : public testsupport::ServerSuite<Login> {
public:
    // The stub has to exist before Overrides runs, because Overrides dereferences it to get the
    // address for the settings.
    static void Prepare() {
        stub_ = std::make_unique<testsupport::StubHttpServer>();
        const auto& db = testsupport::SharedDatabase();
        // The rows come in contrasting sets: a disabled user, a user whose role is disabled, a
        // user of another farm, and one with an empty name and password. Two wagons share the imei
        // TWIN, one wagon has none, and the driver code drv exists on farms 1 and 2. Changing a
        // row can alter the meaning of several cases below.
        db.Exec(
            "INSERT INTO role (id, pastureid, name, enable) VALUES (1, 1, 'admin', 1), (2, 1, 'old', 0);"
            "INSERT INTO `user` (id, pastureid, username, password, roleid, enable) VALUES "
            "(1, 1, 'ann', MD5('pw'), 1, 1), (2, 1, 'off', MD5('pw'), 1, 0), (3, 1, 'norole', MD5('pw'), 2, 1),"
            "(4, 2, 'farm2', MD5('pw'), 1, 1), (5, 1, 'drv', MD5('pw'), 1, 1), (6, 1, '', MD5(''), 1, 1);"
            "INSERT INTO tmr (id, pastureid, tname, imei) VALUES (1, 1, 'w1', 'IMEI1'), (2, 1, 'w2', 'TWIN'),"
            "(3, 1, 'w3', 'TWIN'), (4, 1, 'w4', '');"
            "INSERT INTO driver (id, pastureid, drivercode, drivername) VALUES (7, 1, 'drv', 'Driver'),"
            "(8, 2, 'drv', 'Other farm');");
    }
    // Points the WeChat address at the local stub, so the exchange test chooses the answers itself
    // and can read the request that the server sent.
    static testsupport::ProgramDir::Settings Overrides() {
        return {{"app", {{"WxApiURL", stub_->baseUrl()}, {"WxAppSecret", "sec"}}}};
    }

protected:
    // The logins are asked without headers unless a test gives some.
    static HttpResponse Post(const std::string& path, const std::string& body, const testsupport::Headers& h = {}) {
        return ServerSuite::Post(path, body, h);
    }
    // This fixture does not clear emprecord between tests, so a caller that expects new rows
    // should compare with a count taken beforehand.
    static int64_t EmpRecords(const std::string& code) {
        return std::stoll(
            Value("SELECT COUNT(*) FROM emprecord WHERE empcode = '" + code + "'"));
    }
    HttpClient client{Port()};
    static inline std::unique_ptr<testsupport::StubHttpServer> stub_;
};

// One login request with its expected answer. The status and the msg are independent: several
// cases expect status 400 together with "ok" and a usable token.
struct AuthCase {
    const char* name;
    std::string path;
    std::string body;
    int status;
    std::string msg;
    std::string data;  // the payload's JSON, or "token" for a valid token of `user`
    std::string user;
};

class AuthCases : public Login, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(AuthCases, Answer) {
    const auto& c = GetParam();
    auto r = Post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    json body = testsupport::ParseJson(r.body);
    EXPECT_EQ(body["msg"], c.msg) << r.body;
    if (c.data == "token") {
        ASSERT_TRUE(body["data"]["token"].is_string()) << r.body;
        // ParseToken throws for a token with any fault, so this line checks the signature and the
        // expiry as well as the user name.
        EXPECT_EQ(auth::ParseToken(body["data"]["token"], kKey, std::time(nullptr)).Username, c.user);
    } else {
        // Raw, so that the field order of the failure records is checked too.
        EXPECT_NE(r.body.find("\"data\":" + c.data + ","), std::string::npos) << r.body;
    }
}

// Has to stay above kAuthCases, which copies it: objects of one source file are initialised in the
// order of their definitions. The Value field repeats the full name of 101 characters.
const std::string kTooLong =
    R"([{"Message":"最长为100字符","Key":"username","Name":"username","Field":"","Tmpl":"","Value":")" +
    Chinese(101) + R"(","LimitValue":100}])";

// The cases probe limits in pairs. A name of 100 characters passes the length check and fails as
// an unknown user, while 101 is refused with status 500. An id sent as text or as
// 9223372036854775808, one above the largest int64, gives status 400 but still a token for ann. A
// device login ignores the password, yet the user must belong to the wagon's farm.
const AuthCase kAuthCases[] = {
    AuthCase{"right", "/auth", R"({"username":"ann","password":"pw"})", 200, "ok", "token", "ann"},
    AuthCase{"loginGroup", "/manage/api/login", R"({"username":"ann","password":"pw"})", 200, "ok", "token", "ann"},
    AuthCase{"keysInOtherCase", "/auth", R"({"UserName":"ann","PASSWORD":"pw"})", 200, "ok", "token", "ann"},
    AuthCase{"wrongPassword", "/auth", R"({"username":"ann","password":"x"})", 200, "Token错误",
             R"("用户名或密码错误")", ""},
    AuthCase{"disabledUser", "/auth", R"({"username":"off","password":"pw"})", 200, "Token错误",
             R"("用户名或密码错误")", ""},
    AuthCase{"emptyName", "/auth", R"({"username":"","password":""})", 200, "ok", "token", ""},
    AuthCase{"hundredCharacters", "/auth", R"({"username":")" + Chinese(100) + R"(","password":"pw"})", 200,
             "Token错误", R"("用户名或密码错误")", ""},
    AuthCase{"tooLong", "/auth", R"({"username":")" + Chinese(101) + R"(","password":"pw"})", 500, "新增对象失败",
             kTooLong, ""},
    AuthCase{"wrongTypeStill400", "/auth", R"({"username":"ann","password":"pw","id":"7"})", 400, "ok", "token",
             "ann"},
    // Nothing decoded: the empty name and password match only the user whose name is empty.
    AuthCase{"idBeyondRange", "/auth", R"({"username":"ann","password":"pw","id":9223372036854775808})", 400,
             "ok", "token", "ann"},
    AuthCase{"notJson", "/auth", "nonsense", 400, "ok", "token", ""},
    AuthCase{"device", "/authlogin", R"({"username":"ann","imei":"IMEI1","typein":1})", 200, "ok", "token", "ann"},
    AuthCase{"deviceTypeinText", "/authlogin", R"({"username":"ann","imei":"IMEI1","typein":"1"})", 400, "ok",
             "token", "ann"},
    AuthCase{"unknownDevice", "/authlogin", R"({"username":"ann","imei":"nope"})", 500, "Token鉴权失败",
             R"("TMR设备不存在")", ""},
    // A wagon row with the empty default id does not let a blank id in.
    AuthCase{"blankDevice", "/authlogin", R"({"username":"ann","imei":""})", 500, "Token鉴权失败",
             R"("TMR设备不存在")", ""},
    AuthCase{"blanksDevice", "/authlogin", R"({"username":"ann","imei":"  "})", 500, "Token鉴权失败",
             R"("TMR设备不存在")", ""},
    AuthCase{"noDevice", "/authlogin", R"({"username":"ann"})", 500, "Token鉴权失败", R"("TMR设备不存在")", ""},
    AuthCase{"userOfAnotherFarm", "/authlogin", R"({"username":"farm2","imei":"IMEI1"})", 500, "Token鉴权失败",
             R"("用户不存在")", ""},
    AuthCase{"deviceIgnoresPassword", "/authlogin", R"({"username":"ann","imei":"IMEI1","password":"wrong"})",
             200, "ok", "token", "ann"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthCases,
    ::testing::ValuesIn(kAuthCases),
    [](const auto& info) { return std::string(info.param.name); });

// Both failures are reported in one reply, so the check does not stop at the first field, and
// their order is fixed.
TEST_F(Login, BothFieldsTooLongGiveTwoFailuresUserNameFirst) {
    auto r = Post("/auth", R"({"username":")" + Chinese(101) + R"(","password":")" + Chinese(101) + R"("})");
    EXPECT_EQ(r.status, 500);
    json data = testsupport::ParseJson(r.body)["data"];
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0]["Key"], "username");
    EXPECT_EQ(data[1]["Key"], "password");
    EXPECT_EQ(data[1]["Value"], "");  // the password is never echoed
}

TEST_F(Login, DeviceLoginRecordsOneRowPerDriverOfTheFarm) {
    // The code drv has a driver row on farm 1 and another on farm 2. The wagon IMEI1 belongs to
    // farm 1, so the count may grow by one and not by two.
    int64_t before = EmpRecords("drv");
    auto r = Post("/authlogin", R"({"username":"drv","imei":"IMEI1","typein":3})");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(EmpRecords("drv"), before + 1);
    EXPECT_EQ(EmpRecords("ann"), 0);  // a user who is no driver leaves no record

    // Two wagons carry this imei, so a lookup that expects a single value fails. Error 1242 is the
    // server's "Subquery returns more than 1 row", and it reaches the caller with status 500.
    auto twin = Post("/authlogin", R"({"username":"ann","imei":"TWIN"})");
    EXPECT_EQ(twin.status, 500);
    EXPECT_NE(twin.body.find("Error 1242"), std::string::npos) << twin.body;
}

// Pins the three refusal codes: 400 for a missing or empty token, 20001 for an invalid one and
// 20002 for one whose sole fault is its age. A token with a foreign key that has also expired gets
// 20001, so a wrong signature takes precedence. The lifetime is 43200 seconds, which makes a token
// issued 43201 seconds ago just too old. The HTTP status stays 200 in these cases, so a client has
// to read the code in the body.
TEST_F(Login, TokenCheckOfTheDataGroup) {
    long now = std::time(nullptr);
    struct Case {
        testsupport::Headers headers;
        int code;
    };
    std::vector<Case> cases = {
        {{}, 400},
        {{{"token", ""}}, 400},
        {{{"token", "garbage"}}, 20001},
        {{{"token", auth::GenerateToken("ann", "other-key", now)}}, 20001},
        {{{"token", auth::GenerateToken("ann", "other-key", now - 50000)}}, 20001},
        {{{"token", auth::GenerateToken("ann", kKey, now - 43201)}}, 20002},
    };
    for (const auto& c : cases) {
        auto r = client.Request("GET", "/authdata/userinfo", c.headers);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, R"({"code":)" + std::to_string(c.code) + R"(,"data":null,"msg":"登录超时"})");
    }
    // The header is spelled "Token" here and "token" above, since header names do not depend on
    // case. The user x has no row, so this reply needs nothing more than a valid token.
    auto ok = client.Request("POST", "/authdata/logout", {{"Token", auth::GenerateToken("x", kKey, now)}});
    EXPECT_EQ(ok.body, R"({"code":200,"data":{"avatar":"","introduction":"","name":""},"msg":"ok"})");
}

TEST_F(Login, UserInfoWithoutPasswordAndWithRoles) {
    long now = std::time(nullptr);
    auto r = client.Request("GET", "/authdata/userinfo", {{"token", auth::GenerateToken("ann", kKey, now)}});
    json data = testsupport::ParseJson(r.body)["data"];
    EXPECT_EQ(data["username"], "ann");
    EXPECT_FALSE(data.contains("password"));
    EXPECT_EQ(data["role"].dump(), R"([{"id":1,"name":"admin"}])");

    // The role of this user exists but is disabled. The field must still be present, with null
    // instead of an empty list.
    r = client.Request("GET", "/authdata/userinfo", {{"token", auth::GenerateToken("norole", kKey, now)}});
    data = testsupport::ParseJson(r.body)["data"];
    EXPECT_TRUE(data.contains("role"));
    EXPECT_TRUE(data["role"].is_null());

    // The token itself is valid, but the account is disabled: the request passes the token check
    // and the data comes back as null.
    r = client.Request("GET", "/authdata/userinfo", {{"token", auth::GenerateToken("off", kKey, now)}});
    EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"ok"})");
}

TEST_F(Login, WeChatExchangeThroughTheEndpoint) {
    stub_->Answer(R"({"openid":"o-1","session_key":"sk"})");
    // %26 is an encoded ampersand. It must reach the stub still encoded, because a bare & would
    // end js_code after "a" and start another parameter.
    auto r = Post("/getopenid/a%26b", "");
    EXPECT_EQ(r.body, R"({"code":200,"data":{"openid":"o-1"},"msg":"ok"})");
    EXPECT_NE(stub_->RequestLines().back().find("js_code=a%26b&"), std::string::npos) << stub_->RequestLines().back();

    // A refusal by the service does not change the outer envelope, which keeps code 200 and "ok".
    // The caller recognises it by the err field inside data.
    stub_->Answer(R"({"errcode":40163,"errmsg":"code been used"})");
    r = Post("/getopenid/x", "");
    EXPECT_EQ(r.body, R"({"code":200,"data":{"err":"openid 获取失败 :code been used"},"msg":"ok"})");
    EXPECT_EQ(Stdout().find("sk"), std::string::npos);
}

}  // namespace

namespace {

// The first check proves that SQL statements do appear in the output. Without it, the two absence
// checks would also pass on an empty log.
TEST_F(Login, NeitherPasswordNorDigestInAnyLine) {
    Post("/auth", R"({"username":"ann","password":"pw"})");
    Post("/authlogin", R"({"username":"ann","imei":"IMEI1","password":"pw-device"})");
    std::string out = Stdout() + Stderr();
    EXPECT_NE(out.find("SELECT id FROM `user`"), std::string::npos);  // the echo is on
    // Prepare stored MD5('pw') for ann, so this is the digest that a logged login query would
    // reveal.
    EXPECT_EQ(out.find(auth::EncodeMD5("pw")), std::string::npos);
    EXPECT_EQ(out.find("pw-device"), std::string::npos);
}

}  // namespace
