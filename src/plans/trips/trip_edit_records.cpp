/*
 * Builds the field tables that decode and encode the trip edit records, each one once, on first
 * use, and then shared by reference.
 */
#include "plans/trips/trip_edit_records.hpp"

namespace plans {

namespace {

// The fields both add records have, in the order a reply writes them; the day record appends Date
// to this table, so Date comes last.
template <class T>
RecordDecoder<T> AddFields() {
    RecordDecoder<T> d;
    d.Text("Id", &T::Id).Text("Tmrid", &T::Tmrid).Text("TmrName", &T::TmrName);
    TripShiftFields(d).Text("Ftid", &T::Ftid).Float("Maxweight", &T::Maxweight);
    TripTailFields(d);
    return d;
}

}  // namespace

const RecordDecoder<lpplanTrains>& LpplanTrainsDecoder() {
    using T = lpplanTrains;
    static const RecordDecoder<T> d =
        RecordDecoder<T>().Text("Id", &T::Id).Int("Sort", &T::Sort).Text("Pastureid", &T::Pastureid);
    return d;
}

const RecordDecoder<ReqAddLpplan>& ReqAddLpplanDecoder() {
    static const RecordDecoder<ReqAddLpplan> d = AddFields<ReqAddLpplan>();
    return d;
}

const RecordDecoder<ReqAddLpplanDay>& ReqAddLpplanDayDecoder() {
    static const RecordDecoder<ReqAddLpplanDay> d =
        AddFields<ReqAddLpplanDay>().Text("Date", &ReqAddLpplanDay::Date);
    return d;
}

}  // namespace plans
