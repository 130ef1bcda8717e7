// The request-record decoder: keys in any case, other keys ignored, a wrong
// JSON type refusing the whole body; and the shared trip and line records.
#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "plans/record_decoder.hpp"
#include "plans/records.hpp"
#include "plans/trips/trip_edit_records.hpp"

namespace {

// Serves both as the nested One and as the element of List, so a single field table is tried on
// both ways of nesting.
struct Item {
    int64_t Id = 0;
    std::string Name;
};
// Has a member of each kind used in the table below. The initialisers matter: a key that is
// missing or null leaves its member as constructed, and the cases count on 0 and empty text there.
struct Req {
    int64_t Id = 0;
    std::string Pastureid;
    double Lweight = 0;
    Item One;
    std::vector<Item> List;
};

// Builds both tables on the first call and returns the same decoder afterwards. The item table
// must come first, since Record and List take it to decode what lies inside One and List.
const plans::RecordDecoder<Req>& Decoder() {
    static const auto item = plans::RecordDecoder<Item>().Int("Id", &Item::Id).Text("Name", &Item::Name);
    static const auto d = plans::RecordDecoder<Req>()
                              .Int("Id", &Req::Id)
                              .Text("Pastureid", &Req::Pastureid)
                              .Float("Lweight", &Req::Lweight)
                              .Record("One", &Req::One, item)
                              .List("List", &Req::List, item);
    return d;
}

// The expected values default to those of a fresh Req, so a case states only what its body sets.
// For a refused body they are not looked at.
struct DecodeCase {
    const char* name;
    const char* body;
    bool ok;
    int64_t id = 0;
    const char* pastureid = "";
    double lweight = 0;
    size_t items = 0;
};
class Decode : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(Decode, Body) {
    const auto& c = GetParam();
    auto r = Decoder().Parse(c.body);
    ASSERT_EQ(r.has_value(), c.ok);
    // A refused body gives no record at all, not a half-filled one, so r must not be dereferenced
    // past this point.
    if (!r) return;
    EXPECT_EQ(r->Id, c.id);
    EXPECT_EQ(r->Pastureid, c.pastureid);
    EXPECT_DOUBLE_EQ(r->Lweight, c.lweight);
    EXPECT_EQ(r->List.size(), c.items);
}
// "Idx" begins like Id but counts as another key, so its text value does no harm. Of "id" and "Id"
// the later one in the body wins, whichever has the exact spelling. 2.0 is taken as 2 while 1.5 is
// refused, and 9223372036854775808 is one more than an int64_t can hold. A null body gives a
// record of defaults, an array is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{"ExactNames", R"({"Id":7,"Pastureid":"1001","Lweight":12.5})", true, 7, "1001", 12.5},
        DecodeCase{"AnyCase", R"({"id":7,"PASTUREID":"1001","lWeight":3})", true, 7, "1001", 3},
        DecodeCase{"OtherKeysIgnored", R"({"id":1,"extra":[1,{"x":2}],"Idx":"no"})", true, 1},
        DecodeCase{"LaterKeyWins", R"({"id":1,"Id":2})", true, 2},
        DecodeCase{"LaterKeyWinsInAnyOrder", R"({"Id":2,"id":3})", true, 3},
        DecodeCase{"NullLeavesField", R"({"id":null,"pastureid":null})", true},
        DecodeCase{"WholeFloatForInteger", R"({"id":2.0})", true, 2},
        DecodeCase{"NullBody", "null", true},
        DecodeCase{"EmptyObject", "{}", true},
        DecodeCase{"ListOfItems", R"({"list":[{"id":1},{"NAME":"b"}]})", true, 0, "", 0, 2},
        DecodeCase{"NumberForText", R"({"pastureid":1001})", false},
        DecodeCase{"TextForInteger", R"({"id":"7"})", false},
        DecodeCase{"FractionForInteger", R"({"id":1.5})", false},
        DecodeCase{"TextForFloat", R"({"lweight":"12.5"})", false},
        DecodeCase{"BoolForInteger", R"({"id":true})", false},
        DecodeCase{"IntegerTooBig", R"({"id":9223372036854775808})", false},
        DecodeCase{"ObjectForList", R"({"list":{"id":1}})", false},
        DecodeCase{"WrongTypeInsideList", R"({"list":[{"id":1},{"id":"x"}]})", false},
        DecodeCase{"WrongTypeInsideRecord", R"({"one":{"name":5}})", false},
        DecodeCase{"TextForRecord", R"({"one":"x"})", false},
        DecodeCase{"ArrayBody", "[]", false},
        DecodeCase{"NotJson", "{id:1}", false},
        DecodeCase{"EmptyBody", "", false}),
    [](const auto& info) { return info.param.name; });

TEST(Decode, NestedValuesArrive) {
    auto r = Decoder().Parse(R"({"one":{"id":4,"name":"x"},"list":[{"id":5,"name":"y"}]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->One.Id, 4);
    EXPECT_EQ(r->One.Name, "x");
    // Has to stop the test on a wrong size, because element 0 is read next.
    ASSERT_EQ(r->List.size(), 1u);
    EXPECT_EQ(r->List[0].Id, 5);
    EXPECT_EQ(r->List[0].Name, "y");
}

// The body mixes the case of its keys, puts barname after lweight and leaves fields out. The
// written text has the table's spelling and order, with 0 or empty text for what was missing.
TEST(Records, LineWithCapacityDecodesAndWritesInFieldOrder) {
    auto line = plans::LpplandtlInfoDecoder().Parse(
        R"({"id":3,"pastureid":1001,"LPPID":99,"fpdid":5,"fttype":1,"lweight":250.5,"barname":"P1","maxweight":1000})");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Lppid, 99);
    EXPECT_DOUBLE_EQ(line->Maxweight, 1000);
    // Inserted keeps the keys in the order they were added, so comparing texts checks the field
    // order as well.
    EXPECT_EQ(core::json::Write(plans::RecordJson(*line), core::json::KeyOrder::Inserted),
              R"({"Id":3,"Pastureid":1001,"Lppid":99,"Barid":0,"Barname":"P1","Fpdid":5,"Fttype":1,"Lweight":250.5,)"
              R"("Sort":0,"Tmrid":0,"Tmrname":"","Cowcount":0,"Ccountradio":0,"Background":"","Lweighthis":0,)"
              R"("Maxweight":1000})");
    // The trip's farm is a text field: a number refuses the body.
    EXPECT_FALSE(plans::LpplanStructDecoder().Parse(R"({"pastureid":1001})"));
    auto trip = plans::LpplanStructDecoder().Parse(R"({"pastureid":"1001","begintime":"08:00","sort":2})");
    ASSERT_TRUE(trip);
    EXPECT_EQ(trip->BeginTime, "08:00");
    EXPECT_EQ(core::json::Write(plans::RecordJson(*trip), core::json::KeyOrder::Inserted),
              R"({"Id":0,"Tmrname":"","Tmrid":0,"Sort":2,"Sel":0,"Times":0,"Ftname":"","Ftid":0,"Maxweight":0,)"
              R"("Sumweight":0,"Sumcowcount":0,"Pastureid":"1001","Display":"","Issplit":0,"BeginTime":"08:00"})");
}

// Each table both ways: a body with every field, in table order and with
// values of its own, comes back as it went in; a field left out of the table,
// tied to another's member or of the wrong kind changes the text.
template <class T>
std::string RoundTrip(const plans::RecordDecoder<T>& fields, std::string_view body) {
    // A refused body becomes a text that equals no case's body, so it shows up as a plain mismatch
    // instead of an access to an empty result.
    auto r = fields.Parse(body);
    return r ? core::json::Write(fields.Encode(*r), core::json::KeyOrder::Inserted) : "refused";
}

// The function pointer hides the record type, so one parameterised test can run tables of
// different types. Lambdas without captures convert to it.
struct TableCase {
    const char* name;
    std::string (*roundTrip)(std::string_view);
    const char* body;
};
class FieldTable : public ::testing::TestWithParam<TableCase> {};
// The body is input and expected text at once, so it must be spelled exactly as the writer does
// it: the table's key case and order, and no spaces.
TEST_P(FieldTable, RoundTrip) { EXPECT_EQ(GetParam().roundTrip(GetParam().body), GetParam().body); }
// A field added to one of these tables must be added to its body too, at the same place. Float
// fields get a fraction such as 7.5, which an integer field would refuse. Similar records differ
// in kind and spelling: Trip has integer ids and Tmrname, TripToAdd has text ids and TmrName.
INSTANTIATE_TEST_SUITE_P(
    Records, FieldTable,
    ::testing::Values(
        TableCase{"Trip", [](std::string_view b) { return RoundTrip(plans::LpplanStructDecoder(), b); },
                  R"({"Id":1,"Tmrname":"M1","Tmrid":2,"Sort":3,"Sel":4,"Times":5,"Ftname":"F1","Ftid":6,)"
                  R"("Maxweight":7.5,"Sumweight":8.5,"Sumcowcount":9,"Pastureid":"1001","Display":"d","Issplit":10,)"
                  R"("BeginTime":"08:00"})"},
        TableCase{"Line", [](std::string_view b) { return RoundTrip(plans::Lpplandtl1Decoder(), b); },
                  R"({"Id":1,"Pastureid":2,"Lppid":3,"Barid":4,"Barname":"P1","Fpdid":5,"Fttype":6,"Lweight":7.5,)"
                  R"("Sort":8,"Tmrid":9,"Tmrname":"M1","Cowcount":10,"Ccountradio":11.5,"Background":"#fff",)"
                  R"("Lweighthis":12.5})"},
        TableCase{"LineWithCapacity", [](std::string_view b) { return RoundTrip(plans::LpplandtlInfoDecoder(), b); },
                  R"({"Id":1,"Pastureid":2,"Lppid":3,"Barid":4,"Barname":"P1","Fpdid":5,"Fttype":6,"Lweight":7.5,)"
                  R"("Sort":8,"Tmrid":9,"Tmrname":"M1","Cowcount":10,"Ccountradio":11.5,"Background":"#fff",)"
                  R"("Lweighthis":12.5,"Maxweight":13.5})"},
        TableCase{"TripOrderItem", [](std::string_view b) { return RoundTrip(plans::LpplanTrainsDecoder(), b); },
                  R"({"Id":"7","Sort":2,"Pastureid":"1001"})"},
        TableCase{"TripToAdd", [](std::string_view b) { return RoundTrip(plans::ReqAddLpplanDecoder(), b); },
                  R"({"Id":"1","Tmrid":"2","TmrName":"M1","Sort":3,"Sel":4,"Times":5,"Ftname":"F1","Ftid":"6",)"
                  R"("Maxweight":7.5,"Sumcowcount":8,"Pastureid":"1001","Display":"d","Issplit":9,)"
                  R"("BeginTime":"08:00"})"},
        TableCase{"TripToAddForADay", [](std::string_view b) { return RoundTrip(plans::ReqAddLpplanDayDecoder(), b); },
                  R"({"Id":"1","Tmrid":"2","TmrName":"M1","Sort":3,"Sel":4,"Times":5,"Ftname":"F1","Ftid":"6",)"
                  R"("Maxweight":7.5,"Sumcowcount":8,"Pastureid":"1001","Display":"d","Issplit":9,"BeginTime":"08:00",)"
                  R"("Date":"2024-05-01"})"},
        TableCase{"NestedRecordAndList", [](std::string_view b) { return RoundTrip(Decoder(), b); },
                  R"({"Id":7,"Pastureid":"1001","Lweight":12.5,"One":{"Id":4,"Name":"x"},)"
                  R"("List":[{"Id":5,"Name":"y"},{"Id":6,"Name":"z"}]})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
