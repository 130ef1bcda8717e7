#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The decoder of the loading plans' request records: a JSON object into a
// fixed record. Keys match the field names in any case (an exact match is
// tried first; of two keys naming one field the later wins), other keys are
// ignored, null leaves a field as it is, and a value of the wrong JSON type
// (a number for a text, a text or a fraction for an integer, a non-list for a
// list) refuses the whole body.
//
//   static const plans::RecordDecoder<Req> decoder = plans::RecordDecoder<Req>()
//       .Int("Id", &Req::Id).Text("Pastureid", &Req::Pastureid).Float("Lweight", &Req::Lweight);
//   std::optional<Req> req = decoder.Parse(c.Body());
namespace plans {

namespace record_json {
using Json = nlohmann::ordered_json;
// False when the value does not fit the field kind; null changes nothing.
bool ReadText(const Json& v, std::string& out);
bool ReadInt(const Json& v, int64_t& out);
bool ReadFloat(const Json& v, double& out);
// The index of the field that a key names (exact first, then in any case), or -1.
int MatchField(const std::vector<std::string>& names, const std::string& key);
// The body as JSON, kept in body order; nothing when it is not JSON.
std::optional<Json> ParseBody(std::string_view body);
}  // namespace record_json

template <class T>
class RecordDecoder {
public:
    using Json = record_json::Json;

    RecordDecoder& Text(std::string name, std::string T::*member) {
        return Add(std::move(name), [member](const Json& v, T& r) { return record_json::ReadText(v, r.*member); });
    }
    RecordDecoder& Int(std::string name, int64_t T::*member) {
        return Add(std::move(name), [member](const Json& v, T& r) { return record_json::ReadInt(v, r.*member); });
    }
    RecordDecoder& Float(std::string name, double T::*member) {
        return Add(std::move(name), [member](const Json& v, T& r) { return record_json::ReadFloat(v, r.*member); });
    }
    // A nested record.
    template <class U>
    RecordDecoder& Record(std::string name, U T::*member, RecordDecoder<U> inner) {
        return Add(std::move(name), [member, inner = std::move(inner)](const Json& v, T& r) {
            return v.is_null() || inner.Decode(v, r.*member);
        });
    }
    // A list of records; the list replaces what the field held.
    template <class U>
    RecordDecoder& List(std::string name, std::vector<U> T::*member, RecordDecoder<U> inner) {
        return Add(std::move(name), [member, inner = std::move(inner)](const Json& v, T& r) {
            if (v.is_null()) return true;
            if (!v.is_array()) return false;
            std::vector<U> items(v.size());
            for (size_t i = 0; i < v.size(); ++i) {
                if (!inner.Decode(v[i], items[i])) return false;
            }
            r.*member = std::move(items);
            return true;
        });
    }

    // Fills `out` from an object (null fills nothing); false when the value is
    // no object or a field has the wrong type, `out` then being half filled.
    bool Decode(const Json& value, T& out) const {
        if (value.is_null()) return true;
        if (!value.is_object()) return false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            int f = record_json::MatchField(names_, it.key());
            if (f >= 0 && !assign_[static_cast<size_t>(f)](it.value(), out)) return false;
        }
        return true;
    }

    // The record of a whole request body; nothing when the body is not JSON or does not fit.
    std::optional<T> Parse(std::string_view body) const {
        auto doc = record_json::ParseBody(body);
        if (!doc) return std::nullopt;
        T out{};
        if (!Decode(*doc, out)) return std::nullopt;
        return out;
    }

private:
    RecordDecoder& Add(std::string name, std::function<bool(const Json&, T&)> assign) {
        names_.push_back(std::move(name));
        assign_.push_back(std::move(assign));
        return *this;
    }

    std::vector<std::string> names_;
    std::vector<std::function<bool(const Json&, T&)>> assign_;
};

}  // namespace plans
