#pragma once

// The server and the fixture farm of the distribution view and trip edit
// tests: the farm of the generation tests with its plan written out, so that
// the views see a known plan.
#include <gtest/gtest.h>

#include <mysql.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/ordered_json.hpp"
#include "support/server_suite.hpp"

namespace planview {

using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

// Farm 1, two shifts. Mixers M1 (code E1, 1000 kg) and M2 (no code, 800 kg);
// main formulas TMR1 and TMR2, supplement SUP. Pen P1 (id 9) is fed TMR1 with
// SUP (20 %), P2 (id 10) TMR1, P3 (id 203) TMR2. Every demand row is planned
// in full. Trip 5003's mixer is gone; its line on row 303 weighs 0 and its line
// on the missing row 999 is no line of any pen.
inline const char* kFarm =
    "INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (1, 'times', 2), (1, 'isLockCount', 1);"
    "INSERT INTO tmr (id, pastureid, tname, eqcode, tcolor, maxstirfeed, enable, tclassid) VALUES"
    " (11, 1, 'M1', 'E1', '#a1', 1000, 1, 1), (12, 1, 'M2', '', '#a2', 800, 1, 2);"
    "INSERT INTO feedtemplet (id, pastureid, tname, tcolor, fttypeid) VALUES (101, 1, 'TMR1', '#111', 1),"
    " (102, 1, 'TMR2', '#222', 1), (103, 1, 'SUP', '#333', 0);"
    "INSERT INTO bar (id, pastureid, bname) VALUES (9, 1, 'P1'), (10, 1, 'P2'), (203, 1, 'P3');"
    "INSERT INTO feedp (id, pastureid, barid, barname, ftid, ptsfid) VALUES (1, 1, 9, 'P1', 101, 103),"
    " (2, 1, 10, 'P2', 101, 0), (3, 1, 203, 'P3', 102, 0);"
    "INSERT INTO fpdetail (id, pastureid, barid, ptid, ptsid, times, tratio, weight, ptsrate, ptuse, ptsuse,"
    " cowcount, ccountradio) VALUES (301, 1, 9, 101, 103, 1, 50, 1000, 0.2, 800, 200, 40, 95),"
    " (302, 1, 9, 101, 103, 2, 50, 500, 0.2, 400, 100, 40, 95), (303, 1, 10, 101, 0, 1, 100, 900, 0, 900, 0, 30, 100),"
    " (304, 1, 203, 102, 0, 1, 100, 700, 0, 700, 0, 20, 100);"
    "INSERT INTO lpplan (id, pastureid, tmrid, tmrname, sort, sel, times, ftid, ftname, maxweight, display) VALUES"
    " (5001, 1, 11, 'M1', 1, 1, 1, 101, 'TMR1', 900, 'TMR1第一班'), (5002, 1, 12, 'M2', 2, 0, 1, 101, 'TMR1', 800, 'TMR1第一班'),"
    " (5003, 1, 99, 'Gone', 3, 0, 1, 102, 'TMR2', 1000, 'TMR2第一班'), (5004, 1, 11, 'M1', 1, 0, 2, 101, 'TMR1', 1000, 'TMR1第二班'),"
    " (5005, 1, 11, 'M1', 1, 0, 5, 101, 'TMR1', 1000, 'TMR1');"
    "INSERT INTO lpplandtl1 (id, pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid, tmrname) VALUES"
    " (1, 1, 5001, 9, 'P1', 301, 1, 800, 2, 11, 'M1'), (2, 1, 5001, 10, 'P2', 303, 1, 200, 1, 11, 'M1'),"
    " (3, 1, 5002, 10, 'P2', 303, 1, 700, 1, 12, 'M2'), (4, 1, 5002, 9, 'P1', 301, 0, 200, 1, 12, 'M2'),"
    " (5, 1, 5003, 203, 'P3', 304, 1, 700, 1, 99, 'Gone'), (6, 1, 5003, 10, 'P2', 303, 0, 0, 2, 99, 'Gone'),"
    " (7, 1, 5003, 203, 'P3', 999, 1, 50, 3, 99, 'Gone'), (8, 1, 5004, 9, 'P1', 302, 1, 400, 1, 11, 'M1'),"
    " (9, 1, 5004, 9, 'P1', 302, 0, 100, 2, 11, 'M1'), (10, 1, 5005, 9, 'P1', 302, 1, 1, 1, 11, 'M1')";

inline const char* kTables[] = {"sysopt",     "tmr",        "feedtemplet", "bar",          "feedp",
                                "fpdetail",   "lpplan",     "lpplandtl1",  "feedpdate",    "fpdetaildate",
                                "lpplandate", "lpplandtl1date", "downloadedplan"};

class Server : public testsupport::ServerSuite<Server, Json> {
protected:
    void SetUp() override {
        for (const char* t : kTables) {
            std::string sql = "DELETE FROM ";
            sql += t;
            Exec(sql);
        }
        Exec(kFarm);
    }

    static void Exec(const std::string& sql) { Db().Exec(sql); }

    // Requests below "/authdata".
    static testsupport::HttpResponse Post(const std::string& path, const std::string& body) {
        return ServerSuite::Post("/authdata" + path, body);
    }
    // The reply envelope of an HTTP 200 answer.
    static Json Envelope(const std::string& path, const std::string& body) {
        return ServerSuite::Envelope("/authdata" + path, body);
    }
    // The payload of a successful answer.
    static Json Data(const std::string& path, const std::string& body) { return ServerSuite::Data("/authdata" + path, body); }
};

// The values of one key over a list of objects, as JSON texts ("absent" when missing).
inline Strings Pluck(const Json& list, const std::string& key) {
    Strings out;
    if (!list.is_array()) return out;
    for (const auto& item : list) {
        auto it = item.find(key);
        out.push_back(it == item.end() ? "absent" : it->dump());
    }
    return out;
}

}  // namespace planview
