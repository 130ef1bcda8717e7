// Calibration and tag readings stored in the real MariaDB, and the position estimate.
#include "synchro/beacon_store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "restful/setup.hpp"
#include "support/db_values.hpp"
#include "support/ordered_json.hpp"
#include "support/test_db.hpp"

namespace {

testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("beacon");
    return db;
}

// A frame of `tag` hearing the given (beacon, rssi) pairs.
std::string Frame(int tag, std::initializer_list<std::pair<int, int>> pairs) {
    char buf[8];
    std::string out;
    auto put = [&](int b) {
        // The mask keeps the low byte, so callers can pass a shifted tag without trimming it.
        std::snprintf(buf, sizeof buf, "%02X", b & 0xff);
        out += buf;
    };
    // The length counts two filler bytes, three tag bytes and two bytes per pair, so two pairs
    // give 9. The comma operator runs the calls from left to right, which fixes the byte order.
    put(0xAA), put(0xBB), put(static_cast<int>(5 + 2 * pairs.size())), put(0), put(0);
    put(tag), put(tag >> 8), put(tag >> 16);
    for (auto [b, r] : pairs) put(b), put(r);
    return out;
}

// An average comes back as a number or as decimal text, as its column type is read.
double Number(const nlohmann::ordered_json& v) {
    // A null value makes get<double> throw, so a missing average fails the test rather than
    // passing as 0.
    return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
}

class BeaconStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { restful::SQLInit(Db().Settings(), 1000, 10, false); }
    // cps_point has to be emptied too, because a tag's stored readings carry over into its later
    // estimates.
    void SetUp() override { Db().Exec("DELETE FROM cps_m; DELETE FROM cps_d; DELETE FROM cps_point"); }
    static std::string Value(const std::string& sql) { return testsupport::ScalarQuery(Db(), sql); }
    static std::vector<std::string> Column(const std::string& sql) { return testsupport::Column(Db(), sql); }
};

TEST_F(BeaconStore, CalibrationStoresThePointAndItsReadings) {
    EXPECT_EQ(synchro::saveData(Frame(1, {{10, 200}, {11, 180}}), 3, 4), synchro::kSaved);
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', barid, x, y) FROM cps_m"), "1|3|4");
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', d.beaconid, d.rssi) FROM cps_d d JOIN cps_m m ON m.id = d.pid "
                     "ORDER BY d.beaconid"),
              (std::vector<std::string>{"10|200", "11|180"}));
}

TEST_F(BeaconStore, ARepeatedCalibrationTakesTheLaterReading) {
    synchro::saveData(Frame(1, {{10, 200}}), 3, 4);
    // The same coordinates reuse the existing point, and beacon 10's reading of 200 is replaced by
    // 150 instead of gaining a second row.
    EXPECT_EQ(synchro::saveData(Frame(1, {{10, 150}}), 3, 4), synchro::kSaved);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cps_m"), "1");
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', beaconid, rssi) FROM cps_d"), (std::vector<std::string>{"10|150"}));
}

TEST_F(BeaconStore, AnEmptyCalibrationFrameStillStoresThePoint) {
    // This frame ends after its tag bytes, and "zz" below is not hex at all. Both return kNoData
    // although the point's row is written, so that result does not mean the database is unchanged.
    EXPECT_EQ(synchro::saveData("AABB06CCDD020100", 5, 6), synchro::kNoData);
    EXPECT_EQ(synchro::saveData("zz", 7, 8), synchro::kNoData);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cps_m"), "2");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cps_d"), "0");
}

TEST_F(BeaconStore, ATagReadingIsPlacedAtTheNearestPoints) {
    synchro::saveData(Frame(1, {{10, 100}, {11, 100}}), 0, 0);
    synchro::saveData(Frame(1, {{10, 110}, {11, 100}}), 10, 0);
    synchro::saveData(Frame(1, {{10, 150}, {11, 150}}), 20, 30);
    synchro::saveData(Frame(1, {{12, 100}}), 90, 90);  // no beacon in common: takes no part

    // Against readings 101 and 100, the first point differs by 1 and 0, the second by 9 and 0, the
    // third by 49 and 50. A limit of 1 therefore gives the first point, 0 and 0.
    const auto one = synchro::savePointData(Frame(258, {{10, 101}, {11, 100}}), 1);
    ASSERT_TRUE(one.is_object()) << one.dump();
    EXPECT_EQ(one["list"].size(), 1u);
    EXPECT_DOUBLE_EQ(Number(one["list"][0]["X"]), 0.0);
    EXPECT_DOUBLE_EQ(Number(one["list"][0]["Y"]), 0.0);
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', tagid, beaconid, rssi) FROM cps_point ORDER BY beaconid"),
              (std::vector<std::string>{"258|10|101", "258|11|100"}));

    const auto two = synchro::savePointData(Frame(258, {{10, 104}}), 2);  // beacon 11 stays at 100
    // With beacon 10 now at 104, the first two points are off by 4 and 6 and remain the nearest.
    // Their average is x = (0 + 10) / 2 = 5 and y = 0.
    EXPECT_DOUBLE_EQ(Number(two["list"][0]["X"]), 5.0);
    EXPECT_DOUBLE_EQ(Number(two["list"][0]["Y"]), 0.0);

    const auto three = synchro::savePointData(Frame(258, {{10, 104}}), 3);
    // Three points average to x = (0 + 10 + 20) / 3 = 10 and y = (0 + 0 + 30) / 3 = 10. The point
    // at 90, 90 would shift both if it took part.
    EXPECT_DOUBLE_EQ(Number(three["list"][0]["X"]), 10.0);
    EXPECT_DOUBLE_EQ(Number(three["list"][0]["Y"]), 10.0);
}

TEST_F(BeaconStore, ALimitOfZeroOrNoCommonBeaconGivesARowWithoutCoordinates) {
    synchro::saveData(Frame(1, {{10, 100}}), 0, 0);
    for (int limit : {0, 1}) {
        // Limit 0 is tried with the calibrated beacon 10, limit 1 with the unknown beacon 99. The
        // tags differ, 7 and 8, so the reading of beacon 10 stored in the first round cannot give
        // the second a match.
        const auto r = synchro::savePointData(Frame(7 + limit, {{limit == 0 ? 10 : 99, 100}}), limit);
        ASSERT_EQ(r["list"].size(), 1u) << r.dump();
        EXPECT_FALSE(r["list"][0].contains("X")) << r.dump();
        EXPECT_FALSE(r["list"][0].contains("Y")) << r.dump();
        EXPECT_EQ(r["total"], 1);
    }
}

TEST_F(BeaconStore, AShortTagFrameStoresNothing) {
    // The first frame breaks off inside the tag; the next has a whole tag but no beacon pairs.
    // Unlike a calibration, neither leaves a row.
    EXPECT_EQ(synchro::savePointData("AABB07CCDD02", 1), synchro::kNoData);
    EXPECT_EQ(synchro::savePointData(Frame(3, {}), 1), synchro::kNoData);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM cps_point"), "0");
}

}  // namespace
