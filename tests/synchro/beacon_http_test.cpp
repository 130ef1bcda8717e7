// The positioning routes in this process, with a fake reader task on the
// hand-over and the real MariaDB behind them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/global_middlewares.hpp"
#include "http/router.hpp"
#include "restful/setup.hpp"
#include "support/db_values.hpp"
#include "support/http_client.hpp"
#include "support/inprocess_server.hpp"
#include "support/test_db.hpp"
#include "synchro/beacon_handler.hpp"
#include "synchro/beacon_link.hpp"

namespace {

using namespace std::chrono_literals;

// The database is created on the first call and later calls return the same object, so the
// server's settings and the tests' own queries address one database.
testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("beaconhttp");
    return db;
}

// Each route is bound for GET and POST. The comm pattern ends in a slash and the cps pattern does
// not, so the request targets below have to match that.
std::unique_ptr<http::Router> PositioningRouter() {
    auto r = std::make_unique<http::Router>();
    http::UseGlobalMiddlewares(*r);
    r->SetMode("release");
    r->GET("/comm/:id/:x/:y/", synchro::ProcessHttp);
    r->POST("/comm/:id/:x/:y/", synchro::ProcessHttp);
    r->GET("/cps/:id/:limit", synchro::ProcessHttpCPS);
    r->POST("/cps/:id/:limit", synchro::ProcessHttpCPS);
    return r;
}

// A reader task that answers each request with what `answer` makes of its id
// (nothing: it keeps the request without answering).
class FakeReader {
public:
    explicit FakeReader(std::function<std::string(int32_t)> answer)
        : answer_(std::move(answer)), thread_([this] { Run(); }) {}
    // The flag is set before the join, so the thread leaves its loop while the members it uses
    // still exist.
    ~FakeReader() {
        stop_ = true;
        thread_.join();
    }
    // Returns a copy made under the lock, because the thread may still be appending.
    std::vector<int32_t> Ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    void Run() {
        while (!stop_) {
            // The short wait lets an idle loop look at stop_ again about every 20 ms, which bounds
            // how long the destructor blocks.
            auto t = synchro::Positioning().TakeRequest(20ms);
            if (!t) continue;
            {
                // The id is recorded before the frame is delivered, so a test that has its HTTP
                // answer already finds the id in Ids(). The lock is released before answer_ runs.
                std::lock_guard lock(mutex_);
                ids_.push_back(t->id);
            }
            synchro::Positioning().Deliver(t->ticket, answer_(t->id));
        }
    }
    std::function<std::string(int32_t)> answer_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int32_t> ids_;
    // Declared last, because Run() starts in the constructor and uses the members above, which
    // must be built by then.
    std::thread thread_;
};

// Tag 258 hearing beacon 10 at `rssi`.
std::string TagFrame(int rssi) {
    char buf[32];
    // The length byte 07 counts the bytes after it: CC DD, three tag bytes and one beacon pair.
    // The tag is sent lowest byte first, so 02 01 00 is 0x000102 = 258, and 0A is beacon 10. The
    // mask keeps the reading to two hex digits.
    std::snprintf(buf, sizeof buf, "AABB07CCDD0201000A%02X", rssi & 0xff);
    return buf;
}

class BeaconHttp : public ::testing::Test {
protected:
    // The database is set up before the server starts, so no request can arrive ahead of it. The
    // suite owns the server through a raw pointer until TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        restful::SQLInit(Db().Settings(), 1000, 10, false);
        server_ = new testsupport::InProcessServer(PositioningRouter());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        Db().Exec("DELETE FROM cps_m; DELETE FROM cps_d; DELETE FROM cps_point");
        // The link is shared by the whole process, so a 50 ms deadline left by one test would
        // otherwise apply to the next.
        synchro::Positioning().SetDeadline(10s);
    }
    // Opens a client of its own for each call, so tests can also call it from other threads.
    static testsupport::HttpResponse Get(const std::string& target) {
        testsupport::HttpClient client(server_->Port());
        return client.Request("GET", target);
    }
    static std::string Value(const std::string& sql) { return testsupport::ScalarQuery(Db(), sql); }

    static testsupport::InProcessServer* server_;
};
testsupport::InProcessServer* BeaconHttp::server_ = nullptr;

TEST_F(BeaconHttp, CalibrationThenTagReadingAtTheNearestPoint) {
    // Request id 1 gets a reading of 0x64 = 100 for the calibration; other ids get 0x60 = 96 from
    // tag 258.
    FakeReader reader([](int32_t id) { return id == 1 ? std::string("AABB07CCDD0201000A64") : TagFrame(0x60); });
    auto r = Get("/comm/1/3/4/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":200,"data":"成功保存","msg":"ok"})");
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', m.x, m.y, d.beaconid, d.rssi) FROM cps_m m JOIN cps_d d ON d.pid = m.id"),
              "3|4|10|100");

    // With -1 for x this route answers with a position instead of the saved message. The tag's 96
    // is 4 away from the calibrated 100, and the one point on record, 3 and 4, is the answer.
    r = Get("/comm/2/-1/0/");
    EXPECT_EQ(r.body, R"({"code":200,"data":{"code":0,"list":[{"X":"3.0000","Y":"4.0000"}],"message":"ok","pageSize":0,"total":1},"msg":"ok"})");
    testsupport::HttpClient post(server_->Port());
    r = post.Request("POST", "/cps/2/3");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(R"("X":"3.0000")"), std::string::npos) << r.body;
    EXPECT_EQ(reader.Ids(), (std::vector<int32_t>{1, 2, 2}));
}

TEST_F(BeaconHttp, AnEmptyFrameStoresOnlyThePoint) {
    // The frame ends at its length byte, so it carries neither tag nor readings. The comm request
    // still leaves its point behind, while the cps request adds none, hence the count of 1.
    FakeReader reader([](int32_t) { return std::string("AABB05"); });
    EXPECT_EQ(Get("/comm/1/3/4/").body, R"({"code":200,"data":"没有收到数据","msg":"ok"})");
    EXPECT_EQ(Get("/cps/1/1").body, R"({"code":200,"data":"没有收到数据","msg":"ok"})");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cps_m"), "1");
}

TEST_F(BeaconHttp, WithoutAReaderTheRequestTimesOut) {
    synchro::Positioning().SetDeadline(50ms);
    auto r = Get("/cps/1/1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":200,"data":"超时","msg":"fail"})");
    // The counts are strings, so this joins them: two empty tables give "00".
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cps_m") + Value("SELECT COUNT(*) FROM cps_point"), "00");
}

TEST_F(BeaconHttp, ALateFrameIsDroppedAndNeverReachesTheNextRequest) {
    synchro::Positioning().SetDeadline(50ms);
    // The request runs on another thread so that this one can play the reader and hold the ticket
    // past the deadline.
    auto first = std::async(std::launch::async, [] { return Get("/cps/1/1"); });
    auto t = synchro::Positioning().TakeRequest(5s);
    ASSERT_TRUE(t);
    // Waiting for the timeout answer first makes sure that the delivery below comes too late.
    EXPECT_EQ(first.get().body, R"({"code":200,"data":"超时","msg":"fail"})");
    EXPECT_TRUE(synchro::Positioning().GaveUp(t->ticket));
    EXPECT_FALSE(synchro::Positioning().Deliver(t->ticket, TagFrame(1)));

    synchro::Positioning().SetDeadline(10s);
    // The reading 2 differs from the late frame's 1, so the stored value shows which frame the
    // second request received.
    FakeReader reader([](int32_t) { return TagFrame(2); });
    Get("/cps/2/1");
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(rssi) FROM cps_point"), "2");
}

TEST_F(BeaconHttp, AFifthWaiterIsAnsweredAtOnce) {
    std::vector<std::future<std::optional<std::string>>> waiting;
    std::vector<synchro::BeaconLink::Ticket> taken;
    for (int i = 0; i < 4; ++i) {
        // The same client as the fifth: nobody holds more slots than it would.
        waiting.push_back(
            std::async(std::launch::async, [i] { return synchro::Positioning().Exchange(i, "127.0.0.1"); }));
        // Taking request i before starting the next one shows that it is in the link. It keeps its
        // slot after being taken, until it is answered or gives up.
        auto t = synchro::Positioning().TakeRequest(5s);
        ASSERT_TRUE(t);
        taken.push_back(*t);
    }
    EXPECT_EQ(Get("/cps/9/1").body, R"({"code":200,"data":"超时","msg":"fail"})");
    // The refused request must not stay queued for a reader.
    EXPECT_FALSE(synchro::Positioning().TakeRequest(0ms));
    // The ticket ties an answer to its request, so the waiter with id 2 has to receive "F2".
    for (const auto& t : taken) EXPECT_TRUE(synchro::Positioning().Deliver(t.ticket, "F" + std::to_string(t.id)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(waiting[i].get(), "F" + std::to_string(i));
}

TEST_F(BeaconHttp, ABurstFromOneClientYieldsASlotToAnother) {
    std::vector<std::future<std::optional<std::string>>> burst;
    for (int i = 0; i < 4; ++i) {
        burst.push_back(std::async(std::launch::async, [i] { return synchro::Positioning().Exchange(i, "10.0.0.9"); }));
        // Each waits before the next asks, so that the newest is known.
        for (int n = 0; n < 5000 && synchro::Positioning().Waiting() < static_cast<std::size_t>(i + 1); ++n) {
            std::this_thread::sleep_for(1ms);
        }
    }
    auto wagon = std::async(std::launch::async, [] { return Get("/cps/9/1"); });
    // The burst's newest gives up its slot at once.
    EXPECT_EQ(burst[3].get(), std::nullopt);
    std::vector<synchro::BeaconLink::Ticket> taken;
    // Requests are taken only after burst[3] has given up, so those left are 0, 1, 2 and 9, in
    // order of arrival.
    for (int i = 0; i < 4; ++i) {
        auto t = synchro::Positioning().TakeRequest(5s);
        ASSERT_TRUE(t);
        taken.push_back(*t);
        // Request 9 came through HTTP and needs a frame its handler can store; the others return
        // the text as it is.
        synchro::Positioning().Deliver(t->ticket, t->id == 9 ? TagFrame(2) : "F" + std::to_string(t->id));
    }
    std::vector<int32_t> ids;
    for (const auto& t : taken) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 9}));
    // Waiting for the response lets the handler finish storing before the query below reads the
    // table.
    EXPECT_EQ(wagon.get().status, 200);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(rssi) FROM cps_point"), "2");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(burst[i].get(), "F" + std::to_string(i));
    // Once each client holds one slot, a second from the burst takes none.
    std::vector<std::future<std::optional<std::string>>> fair;
    for (const char* client : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
        fair.push_back(std::async(std::launch::async, [client] { return synchro::Positioning().Exchange(1, client); }));
    }
    // Taking four requests confirms that all four clients hold slots before the next Exchange
    // asks.
    for (int i = 0; i < 4; ++i) taken[i] = *synchro::Positioning().TakeRequest(5s);
    EXPECT_EQ(synchro::Positioning().Exchange(2, "10.0.0.9"), std::nullopt);
    // The four threads may have arrived in any order, so all get the same answer.
    for (const auto& t : taken) synchro::Positioning().Deliver(t.ticket, "G");
    for (auto& f : fair) EXPECT_EQ(f.get(), "G");
}

TEST_F(BeaconHttp, RouteValuesAreReadStrictly) {
    // The cases cover a negative limit, 2^32, trailing letters, a non-number, a leading space
    // (%20), an id beyond 32 bits and a plus sign.
    for (const char* target : {"/cps/1/-1", "/cps/1/4294967296", "/cps/1/1a", "/cps/x/1", "/comm/1/2/%203/",
                               "/comm/99999999999/1/1/", "/comm/1/+2/3/"}) {
        auto r = Get(target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_NE(r.body.find(R"("msg":"fail")"), std::string::npos) << target << r.body;
    }
    EXPECT_FALSE(synchro::Positioning().TakeRequest(0ms));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cps_m"), "0");
}

}  // namespace
