// What a parsed body may take: a multiple of its bytes for each body, and a
// ceiling for all of them, against the real server.
#include "boundary/body_budget.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/server_suite.hpp"

namespace {

using boundary::BodyMemory;

TEST(BodyMemory, TakesUpToTheCeilingAndGivesBack) {
    // The total is shared by every BodyMemory in the process, so the test works from what is
    // already taken instead of assuming zero.
    const std::size_t before = BodyMemory::TakenNow();
    {
        BodyMemory guarded(false);
        // Leaves exactly 10 bytes below the ceiling, so the next request for 11 is refused and one
        // for 10 just fits.
        EXPECT_TRUE(guarded.Take(boundary::kParsedBodiesCeiling - before - 10));
        BodyMemory other(false);
        EXPECT_FALSE(other.Take(11));
        EXPECT_TRUE(other.Take(10));
        guarded.Release(100);
        // What one holder releases is open to another: 10 + 100 makes the 110 bytes checked below.
        EXPECT_TRUE(other.Take(100));
        EXPECT_EQ(other.Bytes(), 110u);
    }
    // Both holders are destroyed at the end of the block, and their remaining bytes go back
    // without an explicit Release.
    EXPECT_EQ(BodyMemory::TakenNow(), before);
}

TEST(BodyMemory, TheOpenGroupsHoldOnlyTheirShare) {
    const std::size_t before = BodyMemory::TakenNow();
    {
        BodyMemory open(true);
        EXPECT_TRUE(open.Take(boundary::kOpenParsedBodiesCeiling));
        BodyMemory more(true);
        EXPECT_FALSE(more.Take(1));
        EXPECT_EQ(BodyMemory::TakenNow(), before + boundary::kOpenParsedBodiesCeiling);  // a refusal takes nothing
        BodyMemory guarded(false);
        // The open share is used up at this point, yet a guarded body still gets its 1 MiB, since
        // only the open groups are bound by the smaller ceiling.
        EXPECT_TRUE(guarded.Take(1 << 20));
        // A move hands the bytes over and leaves the source at zero; otherwise both destructors
        // would return the same bytes and the final total would be wrong.
        BodyMemory moved = std::move(open);
        EXPECT_EQ(open.Bytes(), 0u);
    }
    EXPECT_EQ(BodyMemory::TakenNow(), before);
}

class BodyBudget : public testsupport::ServerSuite<BodyBudget> {
public:
    static testsupport::ProgramDir::Settings Overrides() { return {{"server", {{"OpenSqlNames", "nothing_open"}}}}; }
};

// Builds a JSON array that stays just under the given size. With "{}" each element costs three
// bytes including its comma, so 900000 bytes hold about 300,000 empty objects. A size too small
// for one element gives "[]".
std::string Repeat(const std::string& element, std::size_t bytes) {
    std::string out = "[";
    while (out.size() + element.size() + 2 < bytes) {
        if (out.size() > 1) out += ',';
        out += element;
    }
    return out + "]";
}

struct BudgetCase {
    const char* name;
    const char* path;
    std::string body;
    bool refused;  // 413 for what its document would take
    bool token = true;
};

TEST_F(BodyBudget, ABodyMayBecomeASmallMultipleOfItself) {
    const testsupport::Headers open{{"Content-Type", "application/json"}};
    // The pairs have similar byte counts but different shapes: many tiny objects take far more
    // memory once parsed than a few long texts do, so size alone doesn't decide the refusal.
    const BudgetCase cases[] = {
        {"open_empty_objects", "/thi/GetDataByName", Repeat("{}", 900000), true, false},
        {"open_small_any_shape", "/thi/GetDataByName", Repeat("{}", 64 << 10), false, false},
        {"open_long_texts", "/thi/GetDataByName",
         R"({"name":"x","parammaps":{"a":)" + Repeat("\"" + std::string(60, 'v') + "\"", 900000) + "}}", false, false},
        // Without a token, on a route of no group: the smaller budget too.
        {"login_empty_objects", "/auth", Repeat("{}", 900000), true, false},
        {"login_small", "/auth", R"({"username":"nobody","password":"x"})", false, false},
        {"guarded_empty_objects", "/authdata/GetDataByName", Repeat("{}", 2 << 20), true},
        {"guarded_row_maps", "/authdata/GetDataByName", Repeat(R"({"id":"1","name":"abc","w":2.5})", 2 << 20), false},
        {"step_script_empty_objects", "/authdata/ExecDataByConfig", R"({"data":)" + Repeat("{}", 2 << 20) + "}", true},
    };
    for (const auto& c : cases) {
        auto r = Post(c.path, c.body, c.token ? testsupport::TypeAndToken() : open);
        if (c.refused) {
            EXPECT_EQ(r.status, 413) << c.name << r.body.substr(0, 200);
            EXPECT_NE(r.body.find("request body too complex"), std::string::npos) << c.name << r.body.substr(0, 200);
        } else {
            // Other statuses are accepted, because these requests may still fail for reasons that
            // have nothing to do with the budget, such as an unknown name.
            EXPECT_NE(r.status, 413) << c.name;
            EXPECT_NE(r.status, 503) << c.name;
            EXPECT_NE(r.status, 0) << c.name;
        }
    }
    // Each refused body gave back what it took: the server still takes the largest body.
    auto r = Post("/authdata/GetDataByName", Repeat(R"({"id":"1","name":"abc","w":2.5})", 15 << 20));
    // At almost 15 MiB this body would be the first to suffer if the refusals above had kept their
    // share.
    EXPECT_NE(r.status, 413) << r.body.substr(0, 200);
    EXPECT_NE(r.status, 503) << r.body.substr(0, 200);
    EXPECT_NE(r.status, 0);
}

}  // namespace
