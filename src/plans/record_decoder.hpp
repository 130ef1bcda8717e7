#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The field table of a loading-plan record: each field once, with its name,
// member and kind, for both ways. Decoding reads a JSON object into the record:
// keys match the field names in any case (an exact match is tried first; of
// two keys naming one field the later wins), other keys are ignored, null
// leaves a field as it is, and a value of the wrong JSON type (a number for a
// text, a text or a fraction for an integer, a non-list for a list) refuses
// the whole body. Encoding writes every field under its name in table order,
// for replies that keep the record's order (KeyOrder::Inserted).
//
//   static const plans::RecordDecoder<Req> decoder = plans::RecordDecoder<Req>()
//       .Int("Id", &Req::Id).Text("Pastureid", &Req::Pastureid).Float("Lweight", &Req::Lweight);
//   std::optional<Req> req = decoder.Parse(c.Body());
//   nlohmann::ordered_json j = decoder.Encode(*req);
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
        return Scalar(std::move(name), member, record_json::ReadText);
    }
    RecordDecoder& Int(std::string name, int64_t T::*member) {
        return Scalar(std::move(name), member, record_json::ReadInt);
    }
    RecordDecoder& Float(std::string name, double T::*member) {
        return Scalar(std::move(name), member, record_json::ReadFloat);
    }
    // A nested record.
    template <class U>
    RecordDecoder& Record(std::string name, U T::*member, RecordDecoder<U> inner) {
        auto write = [member, inner](const T& r, Json& out) { out = inner.Encode(r.*member); };
        auto read = [member, inner = std::move(inner)](const Json& v, T& r) {
            return v.is_null() || inner.Decode(v, r.*member);
        };
        return Add(std::move(name), std::move(read), std::move(write));
    }
    // A list of records; the list replaces what the field held.
    template <class U>
    RecordDecoder& List(std::string name, std::vector<U> T::*member, RecordDecoder<U> inner) {
        auto write = [member, inner](const T& r, Json& out) {
            out = Json::array();
            for (const U& item : r.*member) out.push_back(inner.Encode(item));
        };
        return Add(
            std::move(name),
            [member, inner = std::move(inner)](const Json& v, T& r) {
                if (v.is_null()) return true;
                if (!v.is_array()) return false;
                std::vector<U> items(v.size());
                for (size_t i = 0; i < v.size(); ++i) {
                    if (!inner.Decode(v[i], items[i])) return false;
                }
                r.*member = std::move(items);
                return true;
            },
            std::move(write));
    }

    // Fills `out` from an object (null fills nothing); false when the value is
    // no object or a field has the wrong type, `out` then being half filled.
    bool Decode(const Json& value, T& out) const {
        if (value.is_null()) return true;
        if (!value.is_object()) return false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            int f = record_json::MatchField(names_, it.key());
            if (f >= 0 && !fields_[static_cast<size_t>(f)].read(it.value(), out)) return false;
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

    // The record as an object: every field under its name, in table order.
    Json Encode(const T& r) const {
        Json j = Json::object();
        for (size_t i = 0; i < names_.size(); ++i) fields_[i].write(r, j[names_[i]]);
        return j;
    }

private:
    struct Field {
        std::function<bool(const Json&, T&)> read;
        std::function<void(const T&, Json&)> write;
    };

    template <class V>
    RecordDecoder& Scalar(std::string name, V T::*member, bool (*read)(const Json&, V&)) {
        return Add(
            std::move(name), [member, read](const Json& v, T& r) { return read(v, r.*member); },
            [member](const T& r, Json& out) { out = r.*member; });
    }

    RecordDecoder& Add(std::string name, std::function<bool(const Json&, T&)> read,
                       std::function<void(const T&, Json&)> write) {
        names_.push_back(std::move(name));
        fields_.push_back({std::move(read), std::move(write)});
        return *this;
    }

    std::vector<std::string> names_;  // apart, for the key matching
    std::vector<Field> fields_;
};

}  // namespace plans
