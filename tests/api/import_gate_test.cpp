// The spreadsheet import's limit of imports at once, on a router of the
// test's own in this process (the limit is the process's).
#include <gtest/gtest.h>

#include <vector>

#include "api/import_handler.hpp"
#include "http/global_middlewares.hpp"
#include "http/router.hpp"
#include "support/http_client.hpp"
#include "support/inprocess_server.hpp"
#include "support/json.hpp"

namespace {

std::unique_ptr<http::Router> ImportRouter() {
    auto r = std::make_unique<http::Router>();
    http::UseGlobalMiddlewares(*r);
    r->SetMode("release");
    r->POST("/ImportExcel", api::ImportExcel);
    return r;
}

TEST(ImportGate, BeyondItsSlotsAnImportIsRefusedAtOnce) {
    testsupport::InProcessServer server(ImportRouter());
    auto post = [&] {
        testsupport::HttpClient client(server.Port());
        auto res = client.Request("POST", "/ImportExcel", {{"Content-Type", "multipart/form-data; boundary=b"}},
                                  "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nx\r\n--b--\r\n");
        EXPECT_EQ(res.status, 200) << res.body;
        return nlohmann::json::parse(res.body, nullptr, false);
    };
    std::vector<core::SlotGate::Pass> held;
    while (auto pass = api::ImportWork().TryEnter()) held.push_back(std::move(pass));
    EXPECT_EQ(held.size(), api::kImportSlots);
    auto busy = post();
    EXPECT_EQ(busy["msg"], "fail") << busy;
    EXPECT_EQ(busy["data"], api::kImportsBusy) << busy;
    // A slot given back: the next import goes on (to its missing file here).
    held.pop_back();
    auto next = post();
    EXPECT_EQ(next["data"], "http: no such file") << next;
    EXPECT_EQ(api::ImportWork().Free(), 1u);
}

}  // namespace
