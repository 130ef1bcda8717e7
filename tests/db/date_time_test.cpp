// Date-times in the local zone of the process: offsets across transitions,
// odd offsets, and a change of TZ while running.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "db/date_time.hpp"
#include "db/db_test_env.hpp"

namespace {

struct ZoneCase {
    const char* tz;
    db::DateTime t;
    const char* rfc3339;
    const char* zoneText;
};

class LocalZone : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(LocalZone, OffsetAtThatWallClockTime) {
    const auto& c = GetParam();
    dbtest::ZoneScope zone(c.tz);
    EXPECT_EQ(db::Rfc3339(c.t), c.rfc3339);
    EXPECT_EQ(db::ZoneText(c.t), c.zoneText);
}

constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

INSTANTIATE_TEST_SUITE_P(
    Table, LocalZone,
    ::testing::Values(
        ZoneCase{"UTC", {2024, 3, 5, 6, 7, 8, 0}, "2024-03-05T06:07:08Z", "2024-03-05 06:07:08 +0000 UTC"},
        ZoneCase{"CST-8", {2024, 3, 5, 6, 7, 8, 120000}, "2024-03-05T06:07:08.12+08:00",
                 "2024-03-05 06:07:08.12 +0800 CST"},
        ZoneCase{"IST-5:30", {1999, 12, 31, 23, 59, 59, 0}, "1999-12-31T23:59:59+05:30",
                 "1999-12-31 23:59:59 +0530 IST"},
        ZoneCase{kNewYork, {2024, 1, 15, 12, 0, 0, 0}, "2024-01-15T12:00:00-05:00", "2024-01-15 12:00:00 -0500 EST"},
        ZoneCase{kNewYork, {2024, 7, 1, 12, 0, 0, 0}, "2024-07-01T12:00:00-04:00", "2024-07-01 12:00:00 -0400 EDT"},
        // The hours on both sides of the spring and autumn changes.
        ZoneCase{kNewYork, {2024, 3, 10, 1, 59, 59, 0}, "2024-03-10T01:59:59-05:00", "2024-03-10 01:59:59 -0500 EST"},
        ZoneCase{kNewYork, {2024, 3, 10, 3, 0, 0, 0}, "2024-03-10T03:00:00-04:00", "2024-03-10 03:00:00 -0400 EDT"},
        ZoneCase{kNewYork, {2024, 11, 3, 0, 30, 0, 0}, "2024-11-03T00:30:00-04:00", "2024-11-03 00:30:00 -0400 EDT"},
        ZoneCase{kNewYork, {2024, 11, 3, 2, 30, 0, 0}, "2024-11-03T02:30:00-05:00", "2024-11-03 02:30:00 -0500 EST"},
        ZoneCase{"UTC", {0, 0, 0, 0, 0, 0, 0}, "0000-00-00T00:00:00Z", "0000-00-00 00:00:00 +0000 UTC"}));

TEST(LocalZone, FollowsAChangeOfTz) {
    db::DateTime t{2024, 3, 5, 6, 7, 8, 0};
    {
        dbtest::ZoneScope zone("UTC");
        EXPECT_EQ(db::Rfc3339(t), "2024-03-05T06:07:08Z");
    }
    {
        dbtest::ZoneScope zone("CST-8");
        EXPECT_EQ(db::Rfc3339(t), "2024-03-05T06:07:08+08:00");
    }
}

// Instants around Berlin's changes of 2024 (31 March 01:00 UTC and 27 October
// 01:00 UTC), every 10 minutes, read back as the wall-clock times they show:
// the offset must be the one the C library gives for that instant, except in
// the autumn's repeated hour, which reads as the offset after the change. Read
// twice, so that the hours kept from the first pass answer the second.
TEST(LocalZone, BerlinAroundItsChangesAsTheCLibraryHasThem) {
    dbtest::ZoneScope zone("Europe/Berlin");
    const std::time_t changes[] = {1711846800, 1729990800};
    for (int pass = 0; pass < 2; ++pass) {
        for (std::time_t change : changes) {
            for (std::time_t at = change - 3 * 3600; at <= change + 3 * 3600; at += 600) {
                std::tm local{};
                ASSERT_NE(localtime_r(&at, &local), nullptr);
                db::DateTime t{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                               static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                               static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec), 0};
                const bool repeated = local.tm_isdst > 0 && at >= change - 3600 && at < change && change == changes[1];
                const long want = repeated ? local.tm_gmtoff - 3600 : local.tm_gmtoff;
                EXPECT_EQ(db::LocalZoneAt(t).offsetSeconds, want) << "instant " << at << ", pass " << pass;
                EXPECT_EQ(db::LocalZoneAt(t).abbreviation, repeated ? "CET" : local.tm_zone) << "instant " << at;
                EXPECT_EQ(db::Rfc3339(t).substr(19), want == 7200 ? "+02:00" : "+01:00") << "instant " << at;
            }
        }
    }
}

// A TZ set without tzset() (as a process may do) is still seen, within a second.
TEST(LocalZone, SeesTzSetWithoutTzset) {
    db::DateTime t{2024, 3, 5, 6, 7, 8, 0};
    dbtest::ZoneScope zone("UTC");
    ASSERT_EQ(db::Rfc3339(t), "2024-03-05T06:07:08Z");
    ::setenv("TZ", "CST-8", 1);
    std::string seen;
    for (int i = 0; i < 60 && seen != "2024-03-05T06:07:08+08:00"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = db::Rfc3339(t);
    }
    EXPECT_EQ(seen, "2024-03-05T06:07:08+08:00");
}

TEST(ParseDateTime, TextProtocolForms) {
    db::DateTime t;
    ASSERT_TRUE(db::ParseDateTime("2024-03-05 06:07:08.25", t));
    EXPECT_EQ(t, (db::DateTime{2024, 3, 5, 6, 7, 8, 250000}));
    ASSERT_TRUE(db::ParseDateTime("2024-03-05", t));
    EXPECT_EQ(t, (db::DateTime{2024, 3, 5, 0, 0, 0, 0}));
    for (const char* bad : {"2024-3-5", "2024-03-05T06:07:08", "2024-03-05 06:07", "2024-03-05 06:07:08.", "x"}) {
        EXPECT_FALSE(db::ParseDateTime(bad, t)) << bad;
    }
}

}  // namespace
