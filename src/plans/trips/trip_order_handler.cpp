/*
 * Applies a new order to trips: the body's list is decoded in full into items with numeric ids,
 * then each item becomes one UPDATE of its row. Both entry points run the same Reorder with their
 * own OrderTable. As decoding ends before the transaction begins, a bad item anywhere in the list
 * refuses the request before a row is touched.
 */
#include "plans/trips/trip_order_handler.hpp"

#include <string>
#include <vector>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "plans/request_numbers.hpp"
#include "plans/trips/record_update.hpp"
#include "plans/trips/trip_edit_records.hpp"

namespace plans {

namespace {

// The table name and the error labels are all that differ between the two reorder routes.
struct OrderTable {
    const char* table;
    const char* bodyLabel;
    const char* itemLabel;
    const char* commitLabel;
};

// An item with its ids as the numbers they are bound as.
struct OrderItem {
    lpplanTrains record;
    int64_t id = 0;
    int64_t farm = 0;
};

// The items of the body; an error text when it is not a list of trip order
// items (an item that is no object, a field of the wrong type, an id that is
// no whole number).
std::vector<OrderItem> DecodeItems(const std::string& body, std::string& error) {
    std::vector<OrderItem> items;
    auto doc = record_json::ParseBody(body);
    if (!doc || !doc->is_array()) {
        error = "the body is not a list of trip order items";
        return {};
    }
    for (size_t i = 0; i < doc->size(); ++i) {
        const auto& value = (*doc)[i];
        OrderItem item;
        // The index counts from 0, so a fault in the second item is reported as item 1.
        if (!value.is_object() || !LpplanTrainsDecoder().Decode(value, item.record)) {
            error = "item ";
            error += std::to_string(i);
            error += " is not a trip order item";
            return {};
        }
        auto id = RequestInteger(item.record.Id);
        auto farm = RequestInteger(item.record.Pastureid);
        if (!id || !farm) {
            error = "item ";
            error += std::to_string(i);
            error += ": Id and Pastureid must be whole numbers";
            return {};
        }
        item.id = *id;
        item.farm = *farm;
        items.push_back(std::move(item));
    }
    return items;
}

void Reorder(http::Context& c, const OrderTable& t) {
    boundary::Handle(c, [&t](boundary::Request& rq) {
        std::string error;
        std::vector<OrderItem> items = DecodeItems(rq.context().Body(), error);
        // An empty list is no error: the loop then runs no update and the answer is still true.
        if (!error.empty()) rq.Fail(t.bodyLabel, error, 400, core::INVALID_PARAMS);
        rq.Begin(db::Policy::AllOrNothing, t.itemLabel, t.commitLabel);
        for (const auto& item : items) {
            const lpplanTrains& r = item.record;
            // id and pastureid are set to the very values the WHERE clause matches, so only sort
            // can change. They also keep the SET list filled when Sort is 0: Id "7", Sort 0,
            // Pastureid "3" sets id = 7 and pastureid = 3, while an item with both texts empty and
            // Sort 0 makes UpdateRecord throw.
            std::vector<UpdateColumn> columns = {{"id", item.id, NonZero(r.Id)},
                                                 {"sort", r.Sort, NonZero(r.Sort)},
                                                 {"pastureid", item.farm, NonZero(r.Pastureid)}};
            rq.Step(t.itemLabel, [&] {
                UpdateRecord(rq.Session(), t.table, columns, "id = ? AND pastureid = ?", {item.id, item.farm});
            });
        }
        rq.Answer(200, core::SUCCESS, true);
    });
}

}  // namespace

void UpdateTrains(http::Context& c) {
    static const OrderTable t{"lpplan", "UpdateTrains-error-1: ", "UpdateTrains-error-2: ", "UpdateTrains-error-2: "};
    Reorder(c, t);
}

void UpdateTrainsDay(http::Context& c) {
    static const OrderTable t{"lpplandate", "UpdateTrainsDay-error-1: ", "UpdateTrainsDay-error-2: ",
                              "UpdateTrainsDay-error-3: "};
    Reorder(c, t);
}

}  // namespace plans
