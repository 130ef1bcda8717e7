// The positioning routes exist in the real server only when the comm setting PortName is set.
#include <gtest/gtest.h>

#include <string>

#include "support/http_client.hpp"
#include "support/server_suite.hpp"

namespace {

class WithPort : public testsupport::ServerSuite<WithPort> {
public:
    // A port that is not there, so that the reader task never touches a device of this machine.
    static testsupport::ProgramDir::Settings Overrides() { return {{"comm", {{"PortName", "/nonexistent/ttyS0"}}}}; }
};

class WithoutPort : public testsupport::ServerSuite<WithoutPort> {};

// Refused route values answer before anything waits for the reader task.
TEST_F(WithPort, TheRoutesAreBoundForGetAndPost) {
    testsupport::HttpClient client(Port());
    for (const char* method : {"GET", "POST"}) {
        auto r = client.Request(method, "/cps/1/-1");
        EXPECT_EQ(r.body, R"({"code":200,"data":"limit must not be negative","msg":"fail"})") << method;
        r = client.Request(method, "/comm/x/1/2/");
        EXPECT_EQ(r.body, R"({"code":200,"data":"id must be a whole number","msg":"fail"})") << method;
    }
    EXPECT_EQ(client.Request("GET", "/comm/1/2/3").status, 301);
}

TEST_F(WithoutPort, TheRoutesAreMissing) {
    testsupport::HttpClient client(Port());
    EXPECT_EQ(client.Request("GET", "/cps/1/1").status, 404);
    EXPECT_EQ(client.Request("POST", "/comm/1/2/3/").status, 404);
}

}  // namespace
