// The OpenAPI page of the real server: the viewer's assets and doc.json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/openapi.hpp"
#include "support/http_client.hpp"
#include "support/json_values.hpp"
#include "support/server_suite.hpp"

namespace {

using testsupport::HttpClient;

// Checks the API document both as the program holds it and as the server delivers it.
// DescribesTheListedPaths parses ReadDoc() directly and needs no server; the other tests fetch
// pages over HTTP from the port their ServerSuite fixture gives them. DocJsonIsServedAsStored ties
// the two sides together by comparing the served body with ReadDoc(), and Page runs a table of
// viewer assets, redirects and refusals through one test body.
class OpenApi : public testsupport::ServerSuite<OpenApi> {};

TEST(OpenApiDocument, DescribesTheListedPaths) {
    auto doc = testsupport::ParseJson(http::ReadDoc());
    EXPECT_EQ(doc["swagger"], "2.0");
    EXPECT_EQ(doc["basePath"], "/");
    EXPECT_EQ(doc["info"]["version"], "1.1.2");
    // The key must hold an empty object; empty() alone would also be true for null, which is what
    // a missing key reads as here.
    EXPECT_TRUE(doc["info"]["license"].is_object() && doc["info"]["license"].empty());
    std::vector<std::string> paths;
    for (const auto& [path, item] : doc["paths"].items()) paths.push_back(path);
    std::vector<std::string> expected = {
        "/auth", "/authdata/GetRoleMenus", "/authdata/menus", "/authdata/menus/", "/authdata/roles", "/authdata/roles/",
        "/authdata/userinfo", "/authdata/users", "/authdata/users/", "/data/GetDataByNameForm", "/data/GetDataByNames",
        "/data/ImportExcel", "/data/PostDataByName", "/data/PostDataByNameForm", "/data/PostDatasByName", "/data/getdata"};
    // Sorting both sides makes the order in the document irrelevant; a path added to or dropped
    // from it still fails here until this list follows.
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
}

TEST_F(OpenApi, DocJsonIsServedAsStored) {
    HttpClient client(Port());
    auto res = client.Request("GET", "/swagger/doc.json");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res.body, std::string(http::ReadDoc()));
}

struct PageCase {
    std::string method;
    std::string target;
    int status;
    std::string contentType;  // checked when not empty
    std::string contains;     // a piece of the body, when not empty
    std::string location;
};

class Page : public OpenApi, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Page, ServesTheViewer) {
    const auto& tc = GetParam();
    HttpClient client(Port());
    auto res = client.Request(tc.method, tc.target);
    EXPECT_EQ(res.status, tc.status) << tc.target;
    if (!tc.contentType.empty()) {
        EXPECT_EQ(res.Header("Content-Type"), tc.contentType) << tc.target;
    }
    // An empty contains is found at position 0, so rows without one pass.
    EXPECT_NE(res.body.find(tc.contains), std::string::npos) << tc.target;
    // Compared in each row: an empty location means that no Location value may come back.
    EXPECT_EQ(res.Header("Location"), tc.location) << tc.target;
    // Matters most for the two rows whose target climbs towards conf/app.ini.
    EXPECT_EQ(res.body.find("JwtSecret"), std::string::npos) << tc.target;
}

const PageCase kPageTable[] = {
    PageCase{"GET", "/swagger/index.html", 200, "text/html; charset=utf-8", "swagger-ui-bundle.js", ""},
    PageCase{"GET", "/swagger/swagger-initializer.js", 200, "", "url: \"doc.json\"", ""},
    PageCase{"GET", "/swagger/swagger-ui.css", 200, "text/css; charset=utf-8", "", ""},
    PageCase{"GET", "/swagger/swagger-ui-bundle.js", 200, "text/javascript; charset=utf-8", "", ""},
    PageCase{"GET", "/swagger/", 301, "", "", "/swagger/index.html"},
    PageCase{"GET", "/swagger", 301, "", "", "/swagger/"},
    PageCase{"GET", "/swagger/missing.js", 404, "", "404 page not found", ""},
    PageCase{"POST", "/swagger/doc.json", 404, "", "404 page not found", ""},
    PageCase{"GET", "/swagger/../conf/app.ini", 404, "", "404 page not found", ""},
    PageCase{"GET", "/swagger/%2e%2e/conf/app.ini", 404, "", "404 page not found", ""}};

INSTANTIATE_TEST_SUITE_P(
    Table, Page,
    ::testing::ValuesIn(kPageTable));

}  // namespace
