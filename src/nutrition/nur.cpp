/*
 * Copies a JSON object into a Nur by walking a table of field names and member pointers. For each
 * entry DecodeNur finds the matching key, checks that the JSON kind suits the member's type and
 * assigns through the pointer. Keys that match no field are ignored.
 */
#include "nutrition/nur.hpp"

#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"

namespace nutrition {

namespace {

// The pointer type held in the variant also decides which JSON kind the field accepts.
struct Field {
    std::string_view name;
    std::variant<double Nur::*, std::string Nur::*> member;
};

// DecodeNur fills just the members listed here, and the order decides which mismatch is reported
// first.
const Field kFields[] = {
    {"Avgmonthage", &Nur::Avgmonthage}, {"Bw", &Nur::Bw},
    {"Dayw", &Nur::Dayw},               {"Fetal", &Nur::Fetal},
    {"Avgdim", &Nur::Avgdim},           {"Dayspre", &Nur::Dayspre},
    {"Product", &Nur::Product},         {"Fat", &Nur::Fat},
    {"Pro", &Nur::Pro},                 {"Lactose", &Nur::Lactose},
    {"Source", &Nur::Source},           {"Tem", &Nur::Tem},
    {"Cowsum", &Nur::Cowsum},           {"Cowclass", &Nur::Cowclass},
    {"Cowclassid", &Nur::Cowclassid},   {"Bigcowclass", &Nur::Bigcowclass},
};

// The value for a field: the key spelt as the field, else the first key that
// differs only in letter case.
const nlohmann::json* ValueFor(const nlohmann::json& object, std::string_view name) {
    auto exact = object.find(name);
    if (exact != object.end()) return &*exact;
    // Keys of a nlohmann::json object are sorted, so without an exact "Bw" an object holding both
    // "bw" and "BW" yields "BW".
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (core::EqualsNoCase(it.key(), name)) return &*it;
    }
    return nullptr;
}

// Null has no word here because DecodeNur skips it before asking.
std::string KindOf(const nlohmann::json& v) {
    if (v.is_string()) return "text";
    if (v.is_number()) return "number";
    if (v.is_boolean()) return "truth value";
    if (v.is_array()) return "list";
    return "object";
}

}  // namespace

std::optional<std::string> DecodeNur(const nlohmann::json& object, Nur& out) {
    if (!object.is_object()) return std::nullopt;
    std::optional<std::string> failure;
    for (const Field& f : kFields) {
        const nlohmann::json* v = ValueFor(object, f.name);
        // The field keeps what the caller had in it; it is not reset to 0.
        if (!v || v->is_null()) continue;
        bool fits = false;
        if (auto num = std::get_if<double Nur::*>(&f.member)) {
            // Nothing is converted: the number 600 fits Bw, the text "600" does not.
            fits = v->is_number();
            if (fits) out.*(*num) = v->get<double>();
        } else {
            fits = v->is_string();
            if (fits) out.*std::get<std::string Nur::*>(f.member) = v->get<std::string>();
        }
        if (!fits && !failure) {
            bool number = std::holds_alternative<double Nur::*>(f.member);
            failure = "cannot read a " + KindOf(*v) + " into Nur." + std::string(f.name) + ", which is a " +
                      (number ? "number" : "text");
        }
    }
    return failure;
}

}  // namespace nutrition
