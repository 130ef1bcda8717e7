/*
 * Builds, once each, the field tables and row decoders of the trip and line records and hands them
 * out by const reference to function-local statics. One template lists the line fields and runs
 * against either a JSON field table or a wrapper that lower-cases each name into a column, so the
 * names in bodies and statements cannot drift apart. The order of the calls is the order in which
 * a reply writes the fields.
 */
#include "plans/records.hpp"

#include <cctype>
#include <string_view>

namespace plans {

namespace {

// The line fields, for the line and for the line with its trip's capacity,
// into a field table or a row decoder.
template <class Table>
Table LineFields() {
    using T = typename Table::Record;
    Table d;
    // For lpplandtlInfo these members sit in its base classes; a pointer to a base member converts
    // to one of the derived record, so one list serves both.
    d.Int("Id", &T::Id)
        .Int("Pastureid", &T::Pastureid)
        .Int("Lppid", &T::Lppid)
        .Int("Barid", &T::Barid)
        .Text("Barname", &T::Barname)
        .Int("Fpdid", &T::Fpdid)
        .Int("Fttype", &T::Fttype)
        .Float("Lweight", &T::Lweight)
        .Int("Sort", &T::Sort)
        .Int("Tmrid", &T::Tmrid)
        .Text("Tmrname", &T::Tmrname)
        .Int("Cowcount", &T::Cowcount)
        .Float("Ccountradio", &T::Ccountradio)
        .Text("Background", &T::Background)
        .Float("Lweighthis", &T::Lweighthis);
    return d;
}

// A row decoder whose columns are the field names in lower case.
template <class T>
struct LowerColumns {
    using Record = T;
    db::RowDecoder<T> rows;

    LowerColumns& Int(std::string_view name, int64_t T::*member) {
        rows.Int(Lower(name), member);
        return *this;
    }
    LowerColumns& Float(std::string_view name, double T::*member) {
        rows.Float(Lower(name), member);
        return *this;
    }
    LowerColumns& Text(std::string_view name, std::string T::*member) {
        rows.Text(Lower(name), member);
        return *this;
    }

private:
    static std::string Lower(std::string_view name) {
        std::string out(name);
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values.
        for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return out;
    }
};

// Adds only the Record alias that LineFields needs, and no data, so copying it into a plain
// RecordDecoder loses nothing.
template <class T>
struct FieldTable : RecordDecoder<T> {
    using Record = T;
};

}  // namespace

const RecordDecoder<lpplanStruct>& LpplanStructDecoder() {
    using T = lpplanStruct;
    static const RecordDecoder<T> d = [] {
        RecordDecoder<T> t;
        t.Int("Id", &T::Id).Text("Tmrname", &T::Tmrname).Int("Tmrid", &T::Tmrid);
        TripShiftFields(t).Int("Ftid", &T::Ftid).Float("Maxweight", &T::Maxweight).Float("Sumweight", &T::Sumweight);
        TripTailFields(t);
        return t;
    }();
    return d;
}

const RecordDecoder<lpplandtl1>& Lpplandtl1Decoder() {
    static const RecordDecoder<lpplandtl1> d = LineFields<FieldTable<lpplandtl1>>();
    return d;
}

const RecordDecoder<lpplandtlInfo>& LpplandtlInfoDecoder() {
    // Float returns a reference into the temporary table, so the decoder is held by value; a
    // reference here would dangle after this statement.
    static const RecordDecoder<lpplandtlInfo> d =
        LineFields<FieldTable<lpplandtlInfo>>().Float("Maxweight", &lpplandtlInfo::Maxweight);
    return d;
}

const db::RowDecoder<lpplandtl1>& LineRows() {
    static const db::RowDecoder<lpplandtl1> d = LineFields<LowerColumns<lpplandtl1>>().rows;
    return d;
}

const db::RowDecoder<lpplandtlInfo>& LineInfoRows() {
    static const db::RowDecoder<lpplandtlInfo> d =
        LineFields<LowerColumns<lpplandtlInfo>>().Float("Maxweight", &lpplandtlInfo::Maxweight).rows;
    return d;
}

}  // namespace plans
