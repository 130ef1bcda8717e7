/*
 * Decodes a JSON reply body into typed records. Decode checks the body, walks its top-level keys
 * and appends one record per element of the data list; the FillItem overload for that record type
 * then hands Fill a table of keys and member addresses. Fill matches the keys and Set writes each
 * value according to the type its slot points to. A feedList goes from Set back into FillItem, one
 * level down.
 */
#include "synchro/reply_records.hpp"

#include <cmath>
#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"
#include "core/json_depth.hpp"

namespace synchro {

namespace {

using Json = nlohmann::ordered_json;
using Slot = std::variant<std::string*, int32_t*, std::vector<FeedListData>*>;

// Ties a key to the address of a member in the record being filled, so a table of these must not
// outlive the Fill call it is built for.
struct Field {
    std::string_view key;
    Slot slot;
};

// A whole number that fits in Int; nothing for any other value.
template <class Int>
std::optional<Int> Whole(const Json& v) {
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    if (v.is_number_integer()) {
        auto n = v.get<int64_t>();
        if (n >= lo && n <= hi) return static_cast<Int>(n);
    } else if (v.is_number_unsigned()) {
        auto n = v.get<uint64_t>();
        if (n <= static_cast<uint64_t>(hi)) return static_cast<Int>(n);
    } else if (v.is_number_float()) {
        // Reached only for the status, as Set turns floats away first: 0.0 passes as 0, 0.5 fails
        // the trunc test. As a double the int64 maximum rounds up to 2^63, so the upper bound
        // needs the strict comparison with -lo as well.
        double d = v.get<double>();
        // 2^63 is the first double beyond int64; the smaller types are exact.
        if (std::trunc(d) == d && d >= static_cast<double>(lo) && d < -static_cast<double>(lo) &&
            d <= static_cast<double>(hi)) {
            return static_cast<Int>(d);
        }
    }
    return std::nullopt;
}

// Declared ahead because Set fills nested lines with it, while its definition further down relies
// on Fill and so on Set.
void FillItem(const Json& item, FeedListData& out);

// A value of the wrong type leaves its field as it is.
void Set(const Json& v, const Slot& slot) {
    if (auto* text = std::get_if<std::string*>(&slot)) {
        // Nothing is converted: a bare 12.5 sent for a text field leaves that text as it was.
        if (v.is_string()) **text = v.get<std::string>();
    } else if (auto* count = std::get_if<int32_t*>(&slot)) {
        // A float is no integer for the service's records.
        if (!v.is_number_float()) {
            // A count such as 3000000000 does not fit, so the field keeps its earlier value, 0 in
            // a fresh record.
            if (auto n = Whole<int32_t>(v)) **count = *n;
        }
    } else if (auto* lines = std::get_if<std::vector<FeedListData>*>(&slot)) {
        if (!v.is_array()) return;
        (*lines)->clear();
        // The entry is appended before it is filled, so an element that is no object still counts
        // as a line, with empty fields.
        for (const Json& element : v) FillItem(element, (*lines)->emplace_back());
    }
}

void Fill(const Json& item, std::initializer_list<Field> fields) {
    if (!item.is_object()) return;
    // The ordered JSON type keeps the body's key order, which decides between two spellings:
    // "penId" followed by "PENID" leaves the value of "PENID". A sorted object would visit the
    // capitals first and reverse that.
    for (const auto& [key, value] : item.items()) {
        for (const Field& f : fields) {
            if (core::EqualsNoCase(key, f.key)) {
                Set(value, f.slot);
                break;
            }
        }
    }
}

// Overloads are chosen by the type of the record just appended, so a new record type needs one of
// its own.
void FillItem(const Json& item, FeedClassData& out) {
    Fill(item, {{"feedclassName", &out.feedclassName}, {"feedclassId", &out.feedclassId}});
}
void FillItem(const Json& item, CowClassData& out) {
    Fill(item, {{"cowClassCode", &out.cowClassCode}, {"cowClassName", &out.cowClassName}});
}
void FillItem(const Json& item, FeedpData& out) {
    Fill(item, {{"penId", &out.penId},
                {"penName", &out.penName},
                {"cowCount", &out.cowCount},
                {"modifiedAt", &out.modifiedAt},
                {"ccountRatio", &out.ccountRatio}});
}
void FillItem(const Json& item, FeedData& out) {
    Fill(item, {{"fId", &out.fId},
                {"fName", &out.fName},
                {"feedclassName", &out.feedclassName},
                {"dryMatter", &out.dryMatter},
                {"price", &out.price},
                {"modifiedAt", &out.modifiedAt}});
}
void FillItem(const Json& item, FeedListData& out) {
    Fill(item, {{"fId", &out.fId},
                {"fName", &out.fName},
                {"fodderWeight", &out.fodderWeight},
                {"mixNo", &out.mixNo},
                {"allowableError", &out.allowableError},
                {"autosecond", &out.autosecond}});
}
void FillItem(const Json& item, FeedTempletData& out) {
    Fill(item, {{"ftId", &out.ftId}, {"ftName", &out.ftName}, {"modifiedAt", &out.modifiedAt}, {"feedList", &out.feedList}});
}

template <class Item>
std::optional<PullReply<Item>> Decode(std::string_view body) {
    // Works on the raw text, so a body nested too deep is turned away before a document is built
    // from it.
    if (core::NestsTooDeep(body)) return std::nullopt;
    // With exceptions switched off, a syntax error gives a discarded value, which the object test
    // below rejects too.
    Json doc = Json::parse(body, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    PullReply<Item> reply;
    bool hasStatus = false, hasData = false;
    for (const auto& [key, value] : doc.items()) {
        if (core::EqualsNoCase(key, "status")) {
            if (auto n = Whole<int64_t>(value)) {
                reply.status = *n;
                hasStatus = true;
            }
        } else if (core::EqualsNoCase(key, "data") && value.is_array()) {
            // Cleared so that a second data key replaces the first list instead of adding to it.
            reply.data.clear();
            for (const Json& element : value) FillItem(element, reply.data.emplace_back());
            hasData = true;
        }
    }
    // Both flags are needed because the defaults look like success: status starts at 0 and data
    // empty. Without them, GetDormBar would take a body of {} for an empty pen list and put every
    // pen of the farm out of use.
    if (!hasStatus || !hasData) return std::nullopt;
    return reply;
}

}  // namespace

// Plain functions with one shared signature, so that each can be passed to FetchReply as its
// decode argument.
std::optional<FeedClass> DecodeFeedClass(std::string_view body) { return Decode<FeedClassData>(body); }
std::optional<CowClass> DecodeCowClass(std::string_view body) { return Decode<CowClassData>(body); }
std::optional<Feedp> DecodeFeedp(std::string_view body) { return Decode<FeedpData>(body); }
std::optional<Feed> DecodeFeed(std::string_view body) { return Decode<FeedData>(body); }
std::optional<FeedTemplet> DecodeFeedTemplet(std::string_view body) { return Decode<FeedTempletData>(body); }

nlohmann::ordered_json PenItemsJson(const std::vector<FeedpData>& items) {
    Json list = Json::array();
    for (const FeedpData& p : items) {
        // Shows the decoded values, not the raw reply: a count that was refused appears as 0.
        list.push_back(Json{{"penId", p.penId},
                            {"penName", p.penName},
                            {"cowCount", p.cowCount},
                            {"modifiedAt", p.modifiedAt},
                            {"ccountRatio", p.ccountRatio}});
    }
    return list;
}

}  // namespace synchro
