// Where the file store's routes run: one that reads or writes whole files
// runs on a blocking pool, never on an io thread or a request coroutine there.
#include <gtest/gtest.h>

#include <string>

#include "files/routes.hpp"
#include "http/context.hpp"
#include "http/router.hpp"

namespace {

using http::Placement;

struct Case {
    const char* name;
    const char* method;
    const char* target;
    Placement place;
};

class FileRoutes : public ::testing::TestWithParam<Case> {};

TEST_P(FileRoutes, RunWhereTheyCannotStallAnIoThread) {
    http::Router router;
    router.SetMode("release");
    auto data = router.Group("/authdata");
    files::BindData(data);
    http::Request request;
    request.method = GetParam().method;
    request.target = GetParam().target;
    http::Context c(std::move(request));
    EXPECT_EQ(static_cast<int>(router.Prepare(c)), static_cast<int>(GetParam().place));
}

INSTANTIATE_TEST_SUITE_P(
    WholeFiles, FileRoutes,
    ::testing::Values(Case{"document", "POST", "/authdata/upload/7/manuals", Placement::kBlockingPool},
                      Case{"files", "POST", "/authdata/uploads", Placement::kBlockingPool},
                      Case{"image", "POST", "/authdata/uploaderimage", Placement::kImages},
                      Case{"terminalImage", "POST", "/authdata/uploaderTmrImage", Placement::kImages}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
