// The distribution views GetSpillage and GetSpillageDay on the real server.
#include "plans/plan_view_fixture.hpp"

namespace {

using planview::Json;
using planview::Pluck;
using planview::Strings;

std::string Body(int64_t times, int64_t refresh, const std::string& more = "") {
    std::string b = R"({"parammaps":{"pastureid":1,"times":)";
    b += std::to_string(times);
    b += R"(,"refresh":)";
    b += std::to_string(refresh);
    b += more;
    b += "}}";
    return b;
}

Strings Keys(const Json& object) {
    Strings out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

// The trip entry with the given id.
const Json& Trip(const Json& data, const std::string& id) {
    for (const auto& t : data["list"]) {
        if (t["id"] == id) return t;
    }
    static const Json none;
    ADD_FAILURE() << "no trip " << id;
    return none;
}

class Spillage : public planview::Server {
protected:
    // Takes a line off the plan as the line removal does: the line goes and
    // its weight comes off its demand row's used weight.
    static void RemoveLine(int id, int fpdid, int type, int kg) {
        Exec("DELETE FROM lpplandtl1 WHERE id = " + std::to_string(id));
        std::string used = type == 1 ? "ptuse" : "ptsuse";
        std::string sql = "UPDATE fpdetail SET ";
        sql += used;
        sql += " = ";
        sql += used;
        sql += " - ";
        sql += std::to_string(kg);
        sql += " WHERE id = ";
        sql += std::to_string(fpdid);
        Exec(sql);
    }
};

TEST_F(Spillage, RefreshChoosesTheParts) {
    const std::pair<int, Strings> cases[] = {{0, {"ftlist", "list", "total"}},
                                             {1, {"list", "total"}},
                                             {2, {"ftlist"}},
                                             {3, {}},
                                             {-1, {}}};
    for (const auto& [refresh, keys] : cases) {
        for (const char* path : {"/spillage", "/spillage/day"}) {
            Json data = Data(path, Body(1, refresh, R"(,"date":"2024-03-05")"));
            ASSERT_TRUE(data.is_object()) << path << refresh << data;
            EXPECT_EQ(Keys(data), keys) << path << " refresh " << refresh;
        }
    }
}

TEST_F(Spillage, TripsOfOneShiftWithTheirListedLines) {
    Json data = Data("/spillage", Body(1, 1));
    EXPECT_EQ(Pluck(data["list"], "id"), (Strings{"\"5001\"", "\"5002\"", "\"5003\""}));
    EXPECT_EQ(data["total"], 3);
    // The mixer's code, else the trip's own name; its capacity, else 100000.
    EXPECT_EQ(Pluck(data["list"], "tmrname"), (Strings{"\"E1\"", "\"M2\"", "\"Gone\""}));
    EXPECT_EQ(Pluck(data["list"], "maxweight"), (Strings{"1000", "800", "100000"}));
    // Every line of a demand row counts, the one of weight 0 too; a line of no
    // demand row does not.
    EXPECT_EQ(Pluck(data["list"], "sumweight"), (Strings{"1000", "900", "700"}));
    EXPECT_EQ(Pluck(data["list"], "timesstr"), (Strings{"\"第一班\"", "\"第一班\"", "\"第一班\""}));

    // Lines by sort, then id; weight 0 and lines of no demand row are not listed.
    EXPECT_EQ(Pluck(Trip(data, "5001")["arrList"], "id"), (Strings{"\"2\"", "\"1\""}));
    EXPECT_EQ(Pluck(Trip(data, "5002")["arrList"], "id"), (Strings{"\"3\"", "\"4\""}));
    EXPECT_EQ(Pluck(Trip(data, "5003")["arrList"], "id"), (Strings{"\"5\""}));

    // Line entries are text throughout; the colour is that of the line's formula.
    const Json& supplement = Trip(data, "5002")["arrList"][1];
    EXPECT_EQ(supplement["lweight"], "200");
    EXPECT_EQ(supplement["weight"], "200");
    EXPECT_EQ(supplement["fttype"], "0");
    EXPECT_EQ(supplement["background"], "#333");
    EXPECT_EQ(supplement["tmrname"], "M2");
    EXPECT_EQ(supplement["tbackground"], "#a2");
    EXPECT_EQ(supplement["ptsid"], "103");
    EXPECT_EQ(supplement["cowcount"], "40");
    EXPECT_EQ(Trip(data, "5001")["arrList"][0]["background"], "#111");
    const Json& gone = Trip(data, "5003")["arrList"][0];
    EXPECT_EQ(gone["tmrname"], "Gone");
    EXPECT_EQ(gone["tbackground"], "#ccc");
    EXPECT_EQ(gone["barname"], "P3");
}

TEST_F(Spillage, EveryShiftUpToTheFarmOption) {
    Json data = Data("/spillage", Body(0, 0));
    EXPECT_EQ(Pluck(data["list"], "id"), (Strings{"\"5001\"", "\"5002\"", "\"5003\"", "\"5004\""}));
    EXPECT_EQ(Pluck(Trip(data, "5004")["arrList"], "id"), (Strings{"\"8\"", "\"9\""}));
    EXPECT_EQ(Trip(data, "5004")["timesstr"], "第二班");
    // No demand row has shift 0.
    EXPECT_EQ(Pluck(data["ftlist"], "arrList"), (Strings{"absent", "absent"}));
    EXPECT_EQ(Pluck(data["ftlist"], "times"), (Strings{"0", "0"}));

    // A shift from 5 on is listed once the option reaches it, without a label.
    Exec("UPDATE sysopt SET inforvalue = 5 WHERE inforname = 'times'");
    data = Data("/spillage", Body(0, 1));
    EXPECT_EQ(data["total"], 5);
    const Json& fifth = Trip(data, "5005");
    EXPECT_FALSE(fifth.contains("timesstr")) << fifth;
    EXPECT_EQ(Pluck(fifth["arrList"], "id"), (Strings{"\"10\""}));
}

TEST_F(Spillage, NoTripsAndNoFormulasAreNull) {
    // A shift without trips.
    Exec("DELETE FROM lpplan WHERE times = 2");
    Json data = Data("/spillage", Body(2, 1));
    EXPECT_TRUE(data["list"].is_null());
    EXPECT_EQ(data["total"], 0);
    // A formula filter that matches none.
    EXPECT_TRUE(Data("/spillage", Body(1, 2, R"(,"ftid":999)"))["ftlist"].is_null());
    // A farm without the option "times" lists no trip; one without pen feeding rows no formula.
    Exec("DELETE FROM sysopt WHERE inforname = 'times'");
    Exec("DELETE FROM feedp");
    data = Data("/spillage", Body(0, 0));
    EXPECT_TRUE(data["list"].is_null()) << data;
    EXPECT_EQ(data["total"], 0);
    EXPECT_TRUE(data["ftlist"].is_null()) << data;
}

TEST_F(Spillage, TheFormulaFilterLeavesTheTripsAlone) {
    Json data = Data("/spillage", Body(1, 0, R"(,"ftid":102)"));
    ASSERT_EQ(data["ftlist"].size(), 1u) << data;
    const Json& e = data["ftlist"][0];
    EXPECT_EQ(e["arrid"], "102");
    EXPECT_EQ(e["ftname"], "TMR2");
    EXPECT_EQ(e["background"], "#222");
    EXPECT_EQ(e["barid"], "203");
    EXPECT_EQ(e["barname"], "P3");
    EXPECT_EQ(e["pastureid"], "1");
    EXPECT_EQ(e["type"], 1);
    EXPECT_EQ(e["isfill"], 0);
    EXPECT_EQ(e["times"], 1);
    EXPECT_EQ(data["total"], 3);
}

TEST_F(Spillage, OpenDemandAttachesToItsFormulaAfterALineIsRemoved) {
    RemoveLine(1, 301, 1, 800);
    RemoveLine(3, 303, 1, 700);
    Json data = Data("/spillage", Body(1, 0));
    ASSERT_EQ(Pluck(data["ftlist"], "arrid"), (Strings{"\"101\"", "\"102\""}));
    const Json& open = data["ftlist"][0]["arrList"];
    // Pens in the text order of their ids: "10" before "9".
    EXPECT_EQ(Pluck(open, "id"), (Strings{"\"303\"", "\"301\""}));
    EXPECT_EQ(Pluck(open, "barname"), (Strings{"\"P2\"", "\"P1\""}));
    EXPECT_EQ(Pluck(open, "weight"), (Strings{"700", "800"}));
    EXPECT_EQ(Pluck(open, "background"), (Strings{"\"#111\"", "\"#111\""}));
    EXPECT_EQ(Pluck(open, "fttype"), (Strings{"1", "1"}));
    EXPECT_EQ(Pluck(open, "isfill"), (Strings{"0", "0"}));
    EXPECT_EQ(Pluck(open, "tratio"), (Strings{"100", "50"}));
    EXPECT_EQ(Pluck(open, "ptid"), (Strings{"\"101\"", "\"101\""}));
    EXPECT_FALSE(data["ftlist"][1].contains("arrList"));
    // The removed lines are gone from their trips.
    EXPECT_EQ(Pluck(Trip(data, "5001")["arrList"], "id"), (Strings{"\"2\""}));
    EXPECT_EQ(Trip(data, "5002")["sumweight"], 200);
}

TEST_F(Spillage, SupplementsTakePartOnlyWhenTheFarmSaysSo) {
    RemoveLine(1, 301, 1, 800);
    RemoveLine(4, 301, 0, 200);
    // P3 is also fed TMR1, as its supplement.
    Exec("UPDATE feedp SET ptsfid = 101 WHERE barid = 203");
    struct Case {
        const char* option;  // nullptr: no row
        Strings entries;     // arrid/isfill
    };
    const Case cases[] = {{nullptr, {"101/0", "102/0"}},
                          {"0", {"101/0", "102/0"}},
                          {"2", {"101/0", "102/0"}},
                          {"1", {"101/0", "102/0", "101/1", "103/1"}}};
    for (const auto& c : cases) {
        Exec("DELETE FROM sysopt WHERE inforname = 'isEnableSupplyFeed'");
        if (c.option) {
            std::string sql = "INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (1, 'isEnableSupplyFeed', ";
            sql += c.option;
            sql += ")";
            Exec(sql);
        }
        Json data = Data("/spillage", Body(1, 2));
        Strings entries;
        for (const auto& e : data["ftlist"]) {
            entries.push_back(e["arrid"].get<std::string>() + "/" + std::to_string(e["isfill"].get<int>()));
        }
        EXPECT_EQ(entries, c.entries) << (c.option ? c.option : "no row");
        // Row 301 has main and supplement demand open: each joins the entry of its own kind.
        for (const auto& e : data["ftlist"]) {
            std::string key = e["arrid"].get<std::string>() + "/" + std::to_string(e["isfill"].get<int>());
            if (key == "101/0") {
                EXPECT_EQ(Pluck(e["arrList"], "weight"), (Strings{"800"})) << key;
            } else if (key == "103/1") {
                EXPECT_EQ(Pluck(e["arrList"], "id"), (Strings{"\"301\""})) << key;
                EXPECT_EQ(Pluck(e["arrList"], "weight"), (Strings{"200"})) << key;
                EXPECT_EQ(Pluck(e["arrList"], "background"), (Strings{"\"#333\""})) << key;
                EXPECT_EQ(Pluck(e["arrList"], "fttype"), (Strings{"0"})) << key;
                EXPECT_EQ(e["type"], 0);
            } else {
                EXPECT_FALSE(e.contains("arrList")) << key << e;
            }
        }
    }
}

TEST_F(Spillage, AFailingStatementAnswersFailWithItsLabel) {
    struct Case {
        const char* table;  // renamed away for the request
        int refresh;
        const char* label;
    };
    const Case cases[] = {{"feedtemplet", 2, "GetSpillage-error-1: "},
                          {"fpdetail", 2, "GetSpillage-error-2: "},
                          {"tmr", 1, "GetSpillage-error-3: "},
                          {"bar", 1, "GetSpillage-error-4: "}};
    for (const auto& c : cases) {
        std::string table = c.table;
        Exec("RENAME TABLE " + table + " TO " + table + "_away");
        auto r = Post("/spillage", Body(1, c.refresh));
        Exec("RENAME TABLE " + table + "_away TO " + table);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"fail"})") << c.table;
        EXPECT_NE(Stderr().find(std::string(c.label) + " Error 1146"), std::string::npos) << c.label;
    }
}

// The plan of 2024-03-05 (a day below 10) in the per-date twins, with the
// terminals' downloads of its trips.
const char* kDay =
    "INSERT INTO feedpdate (id, pastureid, date, barid, barname, ftid, ftname, ptsfid) VALUES"
    " (1, 1, '2024-03-05', 9, 'P1', 101, 'TMR1', 103), (2, 1, '2024-03-05', 10, 'P2', 101, 'TMR1', 0);"
    "INSERT INTO fpdetaildate (id, pastureid, date, barid, ptid, ptsid, times, tratio, weight, ptsrate, ptuse, ptsuse,"
    " cowcount, ccountradio) VALUES (401, 1, '2024-03-05', 9, 101, 103, 1, 50, 1000, 0.2, 500, 200, 40, 95),"
    " (402, 1, '2024-03-05', 10, 101, 0, 1, 100, 900, 0, 900, 0, 30, 100);"
    "INSERT INTO lpplandate (id, pastureid, date, tmrid, tmrname, sort, times, ftid, ftname, maxweight) VALUES"
    " (6001, 1, '2024-03-05', 99, 'Own', 1, 1, 101, 'TMR1', 750), (6002, 1, '2024-03-05', 11, 'M1', 2, 1, 101, 'TMR1', 900),"
    " (6003, 1, '2024-03-06', 11, 'M1', 1, 1, 101, 'TMR1', 1000), (6004, 1, '2024-03-05', 11, 'M1', 1, 2, 101, 'TMR1', 900);"
    "INSERT INTO lpplandtl1date (id, pastureid, date, lppid, barid, fpdid, fttype, lweight, sort, tmrid, tmrname,"
    " background) VALUES (21, 1, '2024-03-05', 6001, 9, 401, 1, 500, 1, 99, 'Own', '#bg1'),"
    " (22, 1, '2024-03-05', 6001, 10, 402, 1, 0, 2, 99, 'Own', '#bg1'),"
    " (23, 1, '2024-03-05', 6002, 10, 402, 1, 900, 1, 11, 'M1', '#bg2'),"
    " (24, 1, '2024-03-06', 6001, 9, 401, 1, 77, 1, 99, 'Own', '#bg3');"
    "INSERT INTO downloadedplan (id, pid, pastureid, mydate, havebutton) VALUES (1, 6001, 1, '2024-03-05', 1),"
    " (2, 6002, 1, '2024-03-05', 0), (3, 6002, 1, '2024-03-05', 2), (4, 6002, 1, '2024-03-06', 5)";

TEST_F(Spillage, TheDayViewReadsThePlanOfItsDate) {
    Exec(kDay);
    Json data = Data("/spillage/day", Body(1, 0, R"(,"date":"2024-03-05")"));
    const Json& list = data["list"];
    EXPECT_EQ(Pluck(list, "id"), (Strings{"\"6001\"", "\"6002\""}));
    // The trip's own mixer name and capacity, whatever the mixer table says.
    EXPECT_EQ(Pluck(list, "tmrname"), (Strings{"\"Own\"", "\"M1\""}));
    EXPECT_EQ(Pluck(list, "maxweight"), (Strings{"750", "900"}));
    // The lines of the date only.
    EXPECT_EQ(Pluck(list, "sumweight"), (Strings{"500", "900"}));
    // A download on the trip's date, the day below 10 included; two of them give one entry.
    EXPECT_EQ(Pluck(list, "havebutton"), (Strings{"1", "2"}));
    ASSERT_TRUE(list[0]["date"].is_string());
    EXPECT_EQ(list[0]["date"].get<std::string>().substr(0, 19), "2024-03-05T00:00:00");
    EXPECT_EQ(Pluck(list[0]["arrList"], "id"), (Strings{"\"21\""}));
    EXPECT_EQ(list[0]["arrList"][0]["background"], "#bg1");
    EXPECT_EQ(list[0]["arrList"][0]["ptsid"], "103");
    EXPECT_EQ(Pluck(list[1]["arrList"], "background"), (Strings{"\"#bg2\""}));

    // The formula part over the date's demand rows: row 401 has 300 kg of main
    // demand open; the attached row takes the entry's type as its line type.
    ASSERT_EQ(data["ftlist"].size(), 1u) << data["ftlist"];
    const Json& entry = data["ftlist"][0];
    EXPECT_EQ(entry["arrid"], "101");
    EXPECT_EQ(entry["barid"], "9");
    EXPECT_EQ(entry["barname"], "P1");
    EXPECT_TRUE(entry.contains("date"));
    EXPECT_EQ(Pluck(entry["arrList"], "id"), (Strings{"\"401\""}));
    EXPECT_EQ(Pluck(entry["arrList"], "weight"), (Strings{"300"}));
    EXPECT_EQ(Pluck(entry["arrList"], "fttype"), (Strings{"1"}));
    EXPECT_EQ(Pluck(entry["arrList"], "background"), (Strings{"\"#111\""}));

    // Every shift: the trip without a download shows 0.
    data = Data("/spillage/day", Body(0, 1, R"(,"date":"2024-03-05")"));
    EXPECT_EQ(Pluck(data["list"], "id"), (Strings{"\"6001\"", "\"6002\"", "\"6004\""}));
    EXPECT_EQ(Pluck(data["list"], "havebutton"), (Strings{"1", "2", "0"}));
    // Another date has its own plan.
    data = Data("/spillage/day", Body(1, 1, R"(,"date":"2024-03-06")"));
    EXPECT_EQ(Pluck(data["list"], "id"), (Strings{"\"6003\""}));
    EXPECT_EQ(Pluck(data["list"], "havebutton"), (Strings{"0"}));
    EXPECT_EQ(Pluck(data["list"], "sumweight"), (Strings{"0"}));
}

}  // namespace
