/*
 * Writes an ordered_json value as compact JSON text, appending everything to one string. Append
 * picks the form by type and calls itself for array elements; objects go through AppendObject,
 * which writes keys with AppendString and comes back to Append for the values. The key order
 * travels down as a parameter, and strings are escaped so that the result can also stand inside
 * HTML or JavaScript.
 */
#include "core/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/utf8.hpp"
#include "core/yield_point.hpp"

namespace core::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}

void AppendObject(std::string& out, const nlohmann::ordered_json& value, KeyOrder order) {
    out += '{';
    bool first = true;
    auto member = [&](const std::string& key, const nlohmann::ordered_json& v) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ':';
        // Whatever order this object has, the objects below it are sorted: with Inserted,
        // {"b":{"d":1,"c":2},"a":3} is written as {"b":{"c":2,"d":1},"a":3}.
        Append(out, v, KeyOrder::Sorted);
    };
    if (order == KeyOrder::Inserted) {
        // A record keeps its own field order; what it holds is written as maps.
        for (auto it = value.begin(); it != value.end(); ++it) member(it.key(), it.value());
    } else {
        // Sorts pointers to the members, so no value is copied and the document itself keeps its
        // order. Keys compare as std::string.
        std::vector<const std::pair<const std::string, nlohmann::ordered_json>*> items;
        items.reserve(value.size());
        for (const auto& item : value.get_ref<const nlohmann::ordered_json::object_t&>()) items.push_back(&item);
        std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (auto* item : items) member(item->first, item->second);
    }
    out += '}';
}

}  // namespace

void AppendString(std::string& out, std::string_view text) {
    out += '"';
    size_t i = 0;
    size_t plainFrom = 0;
    auto flush = [&] { out.append(text.data() + plainFrom, i - plainFrom); };
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
            ++i;
            continue;
        }
        if (c < 0x80) {
            flush();
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: AppendEscape(out, c); break;
            }
            plainFrom = ++i;
            continue;
        }
        size_t len = core::Utf8Length(text, i);
        // A length of 0 marks bytes that are not valid UTF-8. Only one byte is replaced before the
        // scan resumes, so a valid character right after it survives.
        if (len == 0) {
            flush();
            out += "\\ufffd";
            plainFrom = ++i;
            continue;
        }
        // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) break JavaScript string literals.
        if (len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            flush();
            // The last byte's low bit tells the two apart: A8 gives 2028, A9 gives 2029.
            AppendEscape(out, 0x2028 | (static_cast<unsigned char>(text[i + 2]) & 1));
            plainFrom = i += 3;
            continue;
        }
        i += len;
    }
    flush();
    out += '"';
}

void AppendDouble(std::string& out, double v) {
    // JSON has no notation for NaN or the infinities.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Zero lies below the plain-decimal range tested further down and would otherwise come out in
    // exponent form.
    if (v == 0) {
        out += std::signbit(v) ? "-0" : "0";
        return;
    }
    char buf[64];
    // The shortest digits that read back; fixed notation would give every
    // exact digit of a large double (12345678901234567168, not ...7000).
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc{}) {
        out += "null";
        return;
    }
    char* e = std::find(buf, end, 'e');
    double a = std::fabs(v);
    if (a >= 1e-6 && a < 1e21) {
        // Plain decimal from the digits and the exponent.
        std::string digits;
        // Keeps the digits alone; the sign and the point are put back below.
        for (char* p = buf; p < e; ++p) {
            if (*p >= '0' && *p <= '9') digits += *p;
        }
        int exponent = 0;
        // std::from_chars takes a minus but no plus, so only the plus is skipped.
        std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
        if (v < 0) out += '-';
        const int n = static_cast<int>(digits.size());
        // 1.5e-05 has digits "15" and exponent -5: "0.", four zeros, then "15" make 0.000015.
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (exponent >= n - 1) {
            // 1.5e+03 has two digits and exponent 3, so two zeros follow: 1500.
            out += digits;
            out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
        } else {
            // The point falls inside the digits: 1.2345e+02 takes three of them before it and
            // gives 123.45.
            out.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent) + 1);
        }
        return;
    }
    // "1.5e-07" -> "1.5e-7": no leading zeros in the exponent.
    out.append(buf, e + 2);  // mantissa, 'e' and the sign
    // Stops at the last digit, so the exponent is never left empty.
    char* digits = e + 2;
    while (digits + 1 < end && *digits == '0') ++digits;
    out.append(digits, end);
}

void AppendInt(std::string& out, int64_t v) {
    // The longest int64_t takes 20 characters with its sign, so the conversion can't run out of
    // room and ec needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void AppendUint(std::string& out, uint64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void Append(std::string& out, const nlohmann::ordered_json& value, KeyOrder order) {
    using T = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case T::null:
        // A discarded value, the mark of a failed parse, is written like null.
        case T::discarded: out += "null"; break;
        case T::binary: {
            // Bytes that stand for a text in the reply but are no text to the code
            // that made them (the date-times of the step scripts' rows).
            const auto& bytes = value.get_binary();
            AppendString(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            break;
        }
        case T::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case T::number_integer: AppendInt(out, value.get<int64_t>()); break;
        case T::number_unsigned: AppendUint(out, value.get<uint64_t>()); break;
        case T::number_float: AppendDouble(out, value.get<double>()); break;
        case T::string: AppendString(out, value.get_ref<const std::string&>()); break;
        case T::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                // The text of a long list is written in turns with the thread's other connections.
                YieldPoint();
                if (!first) out += ',';
                first = false;
                // Unlike an object's members, array elements inherit the order, so each record in
                // a top-level list keeps its own field order.
                Append(out, item, order == KeyOrder::Inserted ? KeyOrder::Inserted : KeyOrder::Sorted);
            }
            out += ']';
            break;
        }
        case T::object: AppendObject(out, value, order); break;
    }
}

// Builds the text in a fresh string; callers that already hold a buffer can use Append directly.
std::string Write(const nlohmann::ordered_json& value, KeyOrder order) {
    std::string out;
    Append(out, value, order);
    return out;
}

}  // namespace core::json
