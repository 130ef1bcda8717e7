#include "plans/trips/trip_order_handler.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "plans/trips/record_update.hpp"
#include "plans/request_numbers.hpp"
#include "plans/trips/trip_edit_records.hpp"

namespace plans {

namespace {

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
    app::ReplyContext reply(c);
    std::string error;
    std::vector<OrderItem> items = DecodeItems(c.Body(), error);
    if (!error.empty()) {
        core::ConsoleError(t.bodyLabel, error);
        return reply.Response(400, e::INVALID_PARAMS, error);
    }
    db::Session session(*restful::Engine);
    try {
        session.Begin();
        for (const auto& item : items) {
            const lpplanTrains& r = item.record;
            std::vector<UpdateColumn> columns = {{"id", item.id, NonZero(r.Id)},
                                                 {"sort", r.Sort, NonZero(r.Sort)},
                                                 {"pastureid", item.farm, NonZero(r.Pastureid)}};
            UpdateRecord(session, t.table, columns, "id = ? AND pastureid = ?", {item.id, item.farm});
        }
    } catch (const std::exception& err) {
        core::ConsoleError(t.itemLabel, err.what());
        session.Close();
        return reply.Response(500, e::ERROR, err.what());
    }
    try {
        session.Commit();
    } catch (const std::exception& err) {
        core::ConsoleError(t.commitLabel, err.what());
        session.Close();
        return reply.Response(500, e::ERROR, err.what());
    }
    session.Close();
    reply.Response(200, e::SUCCESS, true);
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
