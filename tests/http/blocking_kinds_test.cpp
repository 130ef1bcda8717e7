// Blocking work of one kind never waits for the threads of another: with
// every call to both outside services hung on peers that never answer, the
// workbook, image and export routes still answer, and a call past its
// service's slots fails at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth/wechat.hpp"
#include "support/server_suite.hpp"
#include "support/stub_http_server.hpp"

namespace {

using namespace std::chrono_literals;

std::unique_ptr<testsupport::StubHttpServer> wechat;
std::unique_ptr<testsupport::StubHttpServer> service;

class BlockingKinds : public testsupport::ServerSuite<BlockingKinds> {
public:
    static void Prepare() {
        testsupport::SharedDatabase().Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES ('kinds_rows', 'SELECT 1 AS a', '', 1)");
    }
    static testsupport::ProgramDir::Settings Overrides() {
        wechat = std::make_unique<testsupport::StubHttpServer>();
        service = std::make_unique<testsupport::StubHttpServer>();
        wechat->Silent(true);
        service->Silent(true);
        return {{"app", {{"WxApiURL", wechat->baseUrl()}}},
                {"server", {{"HOXEL", "1"}, {"HOXELURL", service->baseUrl()}}}};
    }
};

// Until `stub` holds `count` requests, or a few seconds passed.
bool Holds(testsupport::StubHttpServer& stub, std::size_t count) {
    for (int i = 0; i < 200 && stub.Requests().size() < count; ++i) std::this_thread::sleep_for(50ms);
    return stub.Requests().size() >= count;
}

TEST_F(BlockingKinds, HungOutsideCallsStarveNoOtherKind) {
    const std::size_t hung = auth::kWxExchangeSlots;  // both services take as many at once
    std::vector<std::future<testsupport::HttpResponse>> calls;
    for (std::size_t i = 0; i < hung; ++i) {
        calls.push_back(std::async(std::launch::async, [i] {
            return Post("/getopenid/code" + std::to_string(i), "", {});
        }));
        calls.push_back(std::async(std::launch::async, [] { return Post("/authdata/getDorm", R"({"pastureid":"41"})"); }));
    }
    // However the test ends, the peers go at its end, and with them the hung calls.
    struct Release {
        void Now() {
            wechat.reset();
            service.reset();
        }
        ~Release() { Now(); }
    } release;
    ASSERT_TRUE(Holds(*wechat, hung));
    ASSERT_TRUE(Holds(*service, hung));

    const testsupport::Headers form = testsupport::TypeAndToken("multipart/form-data; boundary=b");
    const std::string emptyForm = "--b--\r\n";
    struct Route {
        const char* name;
        std::future<testsupport::HttpResponse> answer;
        std::string says = "";  // a part of the answer's body
    };
    Route routes[] = {
        {"import", std::async(std::launch::async, [&] { return Post("/authdata/ImportExcel", emptyForm, form); })},
        {"image", std::async(std::launch::async, [&] { return Post("/authdata/uploaderimage", emptyForm, form); })},
        {"export", std::async(std::launch::async,
                              [] { return Post("/authdata/GetDataByName", R"({"name":"kinds_rows","returntype":"xlsx"})"); })},
        // Past the slots: answered at once, without a call out.
        {"exchange_past_its_slots", std::async(std::launch::async, [] { return Post("/getopenid/more", "", {}); }),
         auth::kWxExchangeBusy},
        // A pull that cannot reach the service changed nothing.
        {"pull_past_its_slots",
         std::async(std::launch::async, [] { return Post("/authdata/getDorm", R"({"pastureid":"41"})"); }),
         R"({"code":200,"data":null,"msg":"ok"})"},
    };
    for (auto& route : routes) {
        // Generous: what matters is that the answer comes while the outside calls still hang.
        ASSERT_EQ(route.answer.wait_for(20s), std::future_status::ready) << route.name;
        auto answer = route.answer.get();
        EXPECT_NE(answer.status, 0) << route.name;
        EXPECT_NE(answer.body.find(route.says), std::string::npos) << route.name << ": " << answer.body.substr(0, 200);
    }
    EXPECT_EQ(wechat->Requests().size(), hung);
    EXPECT_EQ(service->Requests().size(), hung);
    for (auto& call : calls) EXPECT_EQ(call.wait_for(0s), std::future_status::timeout) << "a hung call was answered";

    // The peers go, and with them the hung calls (the client may have given up on them by now).
    release.Now();
    for (auto& call : calls) call.wait();
    testsupport::HttpClient after(Port());
    EXPECT_EQ(after.Request("GET", "/healthz").status, 200);
}

}  // namespace
