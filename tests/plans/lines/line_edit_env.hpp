#pragma once

// The line editor's endpoints against the real server: a small farm with one
// trip of five lines (one of weight 0, one of a mixer that is gone), a second
// trip of the same farm, the same trip on two days in the day tables, and a
// second farm that no request may touch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace linetest {

using nlohmann::json;
using Strings = std::vector<std::string>;

inline const char* kFixture =
    "INSERT INTO tmr (id, pastureid, tname, eqcode, tcolor) VALUES (11, 1, 'M1', 'E1', '#a1'),"
    " (12, 1, 'M2', NULL, NULL), (13, 1, 'M3', 'E3', '#a3'), (21, 2, 'N1', 'F1', '#b1');"
    "INSERT INTO feedtemplet (id, pastureid, tname, tcolor, fttypeid) VALUES (101, 1, 'TMR1', '#111', 1),"
    " (102, 1, 'TMR2', '#222', 1), (103, 1, 'SUP', '#333', 0), (201, 2, 'X', '#999', 1);"
    "INSERT INTO bar (id, pastureid, bname) VALUES (201, 1, 'P1'), (202, 1, 'P2'), (203, 1, 'P3'), (221, 2, 'Q1');"
    "INSERT INTO fpdetail (id, pastureid, barid, ptid, ptsid, times, weight, ptsrate, ptuse, ptsuse, cowcount,"
    " ccountradio) VALUES (301, 1, 201, 101, 103, 1, 1000, 0.2, 800, 100, 40, 95),"
    " (303, 1, 202, 101, 0, 1, 900, 0, 200, 0, 30, 100), (304, 1, 203, 102, 0, 2, 700, 0, 0, 0, 20, 100),"
    " (305, 1, 204, 102, 0, 1, 100, 0, 50, 0, 10, 90), (321, 2, 221, 201, 0, 1, 500, 0, 200, 0, 10, 100);"
    // Trip 9001: L1 M1, L2 and L3 M2 (equal sorts), L4 M3 of weight 0, L5 of a mixer that is gone (pen 204 too).
    "INSERT INTO lpplandtl1 (id, pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid, tmrname,"
    " cowcount, ccountradio, background) VALUES"
    " (1, 1, 9001, 201, 'P1', 301, 1, 800, 1, 11, 'M1', 40, 95, '#x'),"
    " (2, 1, 9001, 202, 'P2', 303, 1, 200, 2, 12, 'M2', 30, 100, '#x'),"
    " (3, 1, 9001, 201, 'P1', 301, 0, 100, 2, 12, 'M2', 40, 95, '#x'),"
    " (4, 1, 9001, 203, 'P3', 304, 1, 0, 3, 13, 'M3', 20, 100, '#x'),"
    " (5, 1, 9001, 204, 'P4', 305, 1, 50, 4, 99, 'Gone', 10, 90, '#x'),"
    " (6, 1, 9002, 202, 'P2', 303, 1, 0, 1, 11, 'M1', 30, 100, '#x'),"
    " (7, 2, 9101, 221, 'Q1', 321, 1, 200, 1, 21, 'N1', 10, 100, '#x');"
    // The day plan: demand row 301 on two days under the same id, and trip 9001's lines on both days.
    "INSERT INTO fpdetaildate (id, pastureid, date, barid, ptid, ptsid, times, weight, ptsrate, ptuse, ptsuse) VALUES"
    " (301, 1, '2024-05-01', 201, 101, 103, 1, 1000, 0.2, 500, 100),"
    " (301, 1, '2024-05-02', 201, 101, 103, 1, 1000, 0.2, 600, 100),"
    " (303, 1, '2024-05-01', 202, 101, 0, 1, 900, 0, 300, 0);"
    "INSERT INTO lpplandtl1date (id, pastureid, date, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid,"
    " tmrname) VALUES (51, 1, '2024-05-01', 9001, 201, 'P1', 301, 1, 500, 1, 11, 'M1'),"
    " (52, 1, '2024-05-01', 9001, 202, 'P2', 303, 1, 300, 2, 12, 'M2'),"
    " (53, 1, '2024-05-01', 9001, 201, 'P1', 301, 0, 100, 3, 13, 'M3'),"
    " (61, 1, '2024-05-02', 9001, 201, 'P1', 301, 1, 600, 1, 11, 'M1')";

inline const testsupport::TestDatabase& Db() { return testsupport::SharedDatabase(); }

inline void Exec(const std::string& sql) { Db().Exec(sql); }

// One column of every row, "NULL" for null.
inline Strings Column(const std::string& sql) { return testsupport::Column(Db(), sql); }

// Lines as "id|sort|mixer|kg", in id order.
inline Strings Lines(const std::string& where, const char* table = "lpplandtl1") {
    return Column(std::string("SELECT CONCAT_WS('|', id, sort, tmrid, lweight) FROM ") + table + " WHERE " + where +
                  " ORDER BY id");
}

// Used weights of demand rows as "id|ptuse|ptsuse" (day rows with their date first).
inline Strings Used(const char* table = "fpdetail") {
    std::string cols = std::string(table) == "fpdetail" ? "id, ptuse, ptsuse" : "date, id, ptuse, ptsuse";
    return Column("SELECT CONCAT_WS('|', " + cols + ") FROM " + table + " WHERE pastureid = 1 ORDER BY " + cols);
}

// Every row of both farms in the tables that a request may touch.
inline Strings Everything() {
    Strings all;
    for (const char* sql :
         {"SELECT CONCAT_WS('|', id, pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid, tmrname,"
          " cowcount, ccountradio, background, lweighthis) FROM lpplandtl1 ORDER BY id",
          "SELECT CONCAT_WS('|', id, pastureid, date, lppid, fpdid, fttype, lweight, sort, tmrid) FROM lpplandtl1date"
          " ORDER BY id",
          "SELECT CONCAT_WS('|', id, pastureid, ptuse, ptsuse) FROM fpdetail ORDER BY id",
          "SELECT CONCAT_WS('|', id, pastureid, date, ptuse, ptsuse) FROM fpdetaildate ORDER BY id, date"}) {
        for (auto& s : Column(sql)) all.push_back(s);
    }
    return all;
}

class LineEdit : public testsupport::ServerSuite<LineEdit> {
protected:
    void SetUp() override {
        Exec("DROP TRIGGER IF EXISTS fail_line; DELETE FROM tmr; DELETE FROM feedtemplet; DELETE FROM bar;"
             "DELETE FROM fpdetail; DELETE FROM lpplandtl1; DELETE FROM fpdetaildate; DELETE FROM lpplandtl1date");
        Exec(kFixture);
        otherFarm_ = OtherFarm();
    }
    void TearDown() override { EXPECT_EQ(OtherFarm(), otherFarm_) << "the other farm was touched"; }

    static Strings OtherFarm() {
        return Column("SELECT CONCAT_WS('|', l.id, l.sort, l.lweight, l.tmrid, f.ptuse) FROM lpplandtl1 l"
                      " JOIN fpdetail f ON f.id = l.fpdid WHERE l.pastureid = 2");
    }

    // Requests below "/authdata" with a token alone.
    static testsupport::HttpResponse Post(const std::string& path, const std::string& body) {
        return ServerSuite::Post("/authdata" + path, body, testsupport::TokenOnly());
    }
    // The reply envelope of a request answered with `status`.
    static json Envelope(const std::string& path, const std::string& body, int status = 200) {
        return ServerSuite::Envelope("/authdata" + path, body, status, testsupport::TokenOnly());
    }
    // A request that must succeed with data true.
    void Ok(const std::string& path, const std::string& body) {
        json env = Envelope(path, body);
        EXPECT_EQ(env["code"], 200) << env;
        EXPECT_EQ(env["data"], true) << env;
    }
    Strings otherFarm_;
};

}  // namespace linetest
