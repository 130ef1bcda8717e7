/*
 * Turns a frame into rows and, for a tag, into an estimated position. Calibration rows in cps_d
 * tie a beacon's rssi to a point of cps_m, while tag rows in cps_point hold the tag's latest rssi
 * per beacon. The estimate compares the two, so it needs calibration readings stored beforehand.
 */
#include "synchro/beacon_store.hpp"

#include <nlohmann/json.hpp>

#include "restful/exec.hpp"
#include "restful/query.hpp"
#include "synchro/beacon_frame.hpp"

namespace synchro {

namespace {

constexpr const char* kStorePoint =
    "INSERT INTO cps_m (barid, x, y) VALUES (1, ?, ?) ON DUPLICATE KEY UPDATE barid = 1";
// The point's id is looked up by its coordinates; with no such point the SELECT gives no row and
// nothing is stored.
constexpr const char* kStoreCalibration =
    "INSERT INTO cps_d (pid, beaconid, rssi) SELECT id, ?, ? FROM cps_m WHERE x = ? AND y = ? "
    "ON DUPLICATE KEY UPDATE rssi = VALUES(rssi)";
constexpr const char* kStoreTag =
    "INSERT INTO cps_point (tagid, beaconid, rssi) VALUES (?, ?, ?) ON DUPLICATE KEY UPDATE rssi = VALUES(rssi)";
// Points sharing no beacon with the tag drop out in the inner join.
constexpr const char* kEstimate =
    "SELECT AVG(n.x) AS X, AVG(n.y) AS Y FROM ("
    "SELECT m.x, m.y, SUM(ABS(d.rssi - p.rssi)) AS diff FROM cps_m m "
    "JOIN cps_d d ON d.pid = m.id JOIN cps_point p ON p.beaconid = d.beaconid AND p.tagid = ? "
    "GROUP BY m.id, m.x, m.y ORDER BY diff LIMIT ?) n";

// A calibration frame needs its length byte; a tag frame its tag id too.
constexpr std::size_t kCalibrationBytes = 3;
constexpr std::size_t kTagBytes = 8;

}  // namespace

std::string saveData(std::string_view frame, int32_t x, int32_t y) {
    restful::ExecQuery(kStorePoint, {int64_t{x}, int64_t{y}});
    // The point is already stored by now, so a frame without a reading still leaves it behind.
    const auto read = ReadFrame(frame, kCalibrationBytes);
    if (!read) return std::string(kNoData);
    for (const auto& r : read->readings)
        restful::ExecQuery(kStoreCalibration, {int64_t{r.beaconId}, int64_t{r.rssi}, int64_t{x}, int64_t{y}});
    return std::string(kSaved);
}

nlohmann::ordered_json savePointData(std::string_view frame, int32_t limit) {
    const auto read = ReadFrame(frame, kTagBytes);
    if (!read) return std::string(kNoData);
    for (const auto& r : read->readings)
        restful::ExecQuery(kStoreTag, {read->tagId, int64_t{r.beaconId}, int64_t{r.rssi}});
    // A tag at -60 and -70 against a point at -62 and -75 differs by 2 + 5 = 7. The `limit`
    // smallest sums are averaged, so a limit of 1 gives that point itself.
    return restful::QueryByMap(kEstimate, 0, 0, {read->tagId, int64_t{limit}}).ToJson();
}

}  // namespace synchro
