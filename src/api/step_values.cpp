/*
 * Turns result rows into JSON and parameter references into texts for the step scripts. The three
 * lookups read the reference at parammaps[name] and answer the empty text when it yields nothing,
 * which lets ResolveParam go on to the next. They differ in how they treat the part before the
 * dot: CommonValue requires the word "common", getParamValue_ ignores it, and getParamValue
 * matches it against an entry's `resultname`.
 */
#include "api/step_values.hpp"

#include <strings.h>

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "db/date_time.hpp"

namespace api {

namespace {

// Tags the date-times StepRow writes; IsStepDateTime tests only for a binary value, not for this
// number.
constexpr std::uint64_t kDateTimeSubtype = 0x44;

const StepJson* Lookup(const StepJson& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// "@name.field": the text between the first "@" and the first ".", and after the first ".".
bool SplitReference(const std::string& v, std::string& entry, std::string& field) {
    auto at = v.find('@');
    auto dot = v.find('.');
    // The first dot must follow the "@". "@a.b.c" splits into entry "a" and field "b.c", while
    // "a.b@c" is no reference.
    if (at == std::string::npos || dot == std::string::npos || dot < at) return false;
    entry = v.substr(at + 1, dot - at - 1);
    field = v.substr(dot + 1);
    return true;
}

}  // namespace

StepJson StepRow(const db::RowSet& rows, size_t r) {
    StepJson row = StepJson::object();
    for (const auto& key : rows.columns()->keys) {
        const db::Value& v = rows.Cell(r, key);
        using K = db::Value::Kind;
        switch (v.kind()) {
            // With the key left out, lookups treat a NULL column like one that does not exist.
            case K::Null: break;
            case K::Int: row[key.name] = v.AsInt(); break;
            case K::Uint: row[key.name] = v.AsUint(); break;
            case K::Double: row[key.name] = v.AsDouble(); break;
            case K::Bool: row[key.name] = v.AsBool(); break;
            case K::Text: row[key.name] = v.AsText(); break;
            case K::DateTime: {
                std::string text = db::Rfc3339(v.AsDateTime());
                row[key.name] = StepJson::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kDateTimeSubtype);
                break;
            }
        }
    }
    return row;
}

// JSON parsed from text never holds a binary value, so client data cannot be mistaken for a
// date-time.
bool IsStepDateTime(const StepJson& v) { return v.is_binary(); }

std::string interfacetostring(const StepJson& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    if (value.is_number_float()) {
        // Narrowing limits the digits kept: 123456789.0 gives "1.2345679E+08". The parent pass
        // uses PlainDecimal instead, so a column of 12.5 reads "12.5" there and "1.25E+01" here.
        float f = static_cast<float>(value.get<double>());
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
        if (ec != std::errc{}) return {};
        std::string out(buf, end);
        for (char& c : out) {
            if (c == 'e') c = 'E';
        }
        return out;
    }
    return {};
}

// The "@" is optional and the prefix ignores case: "common.user" and "@Common.user" both read
// common["user"].
std::string CommonValue(const StepJson& parammaps, const std::string& name, const StepJson& common) {
    const StepJson* v = Lookup(parammaps, name);
    if (!v || !v->is_string()) return {};
    const std::string& text = v->get_ref<const std::string&>();
    auto dot = text.find('.');
    if (dot == std::string::npos) return {};
    auto at = text.find('@');
    // An "@" behind the first dot belongs to the field part, so the text is left to the other
    // passes.
    if (at != std::string::npos && at > dot) return {};
    size_t from = at == std::string::npos ? 0 : at + 1;
    std::string prefix = text.substr(from, dot - from);
    if (strcasecmp(prefix.c_str(), "common") != 0) return {};
    const StepJson* found = Lookup(common, text.substr(dot + 1));
    // Being non-empty, this answer also stops ResolveParam, so a missing common value is not
    // searched for in rows or entries.
    if (!found || found->is_null()) return text;  // reaches the statement as the reference text
    if (!found->is_string()) {
        throw core::Error("step script: common value \"" + text.substr(dot + 1) + "\" is not a text");
    }
    return found->get<std::string>();
}

std::string getParamValue_(const StepJson& parammaps, const std::string& name, const StepJson& parentRow) {
    const StepJson* v = Lookup(parammaps, name);
    if (!v || !v->is_string()) return {};
    const std::string& text = v->get_ref<const std::string&>();
    auto dot = text.find('.');
    if (text.find('@') == std::string::npos || dot == std::string::npos) return {};
    // The name before the dot is not checked: with a parent row {"id": "7"}, both "@a.id" and
    // "@b.id" give "7", ahead of any entry called "a" or "b".
    const StepJson* found = Lookup(parentRow, text.substr(dot + 1));
    if (!found) return {};
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number_float()) return PlainDecimal(found->get<double>());
    return {};  // integers, date-times and the rest give nothing here
}

std::string getParamValue(const StepJson& parammaps, const std::string& name, const StepJson& entries,
                          const std::vector<bool>* producedOnly) {
    const StepJson* v = Lookup(parammaps, name);
    if (!v) return {};
    if (v->is_number()) {
        // A number is a literal, cut toward zero: 3.9 gives "3" and -3.9 gives "-3".
        double d = std::trunc(v->get<double>());
        // The bound lies just under the int64_t maximum, since casting a double outside that range
        // is undefined.
        if (std::fabs(d) < 9.2e18) return std::to_string(static_cast<int64_t>(d));
        return PlainDecimal(d);
    }
    if (!v->is_string()) return {};
    const std::string& text = v->get_ref<const std::string&>();
    // Text without both marks is a literal and is returned as it stands.
    if (text.find('@') == std::string::npos || text.find('.') == std::string::npos) return text;
    std::string entry, field;
    if (!SplitReference(text, entry, field) || !entries.is_array()) return {};
    for (size_t i = 0; i < entries.size(); ++i) {
        const StepJson& e = entries[i];
        const StepJson* rn = Lookup(e, "resultname");
        const StepJson* rm = Lookup(e, "resultmaps");
        // The first usable entry with the right name decides, even when it lacks the field. A list
        // that does not qualify is passed over and the search goes on.
        if (!rn || !rn->is_string() || rn->get_ref<const std::string&>() != entry || !rm) continue;
        if (rm->is_object()) {
            const StepJson* f = Lookup(*rm, field);
            return f ? interfacetostring(*f) : std::string();
        }
        if (rm->is_array() && (!producedOnly || (i < producedOnly->size() && (*producedOnly)[i]))) {
            // An empty result gives the empty text.
            if (rm->empty()) return {};
            // Only the first row is read, however many rows an "sm" step kept.
            const StepJson* f = Lookup((*rm)[0], field);
            return f ? interfacetostring(*f) : std::string();
        }
    }
    return {};
}

}  // namespace api
