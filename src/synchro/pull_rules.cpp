/*
 * Turns texts from requests and the outside service into values the pulls can store, and decides
 * when a stored value outlives the sent one. The functions keep no state. Apart from the farm id,
 * numeric text goes through NumberOrZero, so unreadable input becomes 0 instead of an error.
 */
#include "synchro/pull_rules.hpp"

#include <cmath>

#include "plans/request_numbers.hpp"

namespace synchro {

bool ExchangeOn(std::string_view hoxel) { return hoxel == "1"; }

std::optional<int64_t> FarmId(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    return plans::RequestInteger(text);
}

double NumberOrZero(std::string_view text) { return plans::RequestNumber(text).value_or(0); }

int32_t WholeOrZero(std::string_view text) {
    double v = std::round(NumberOrZero(text));
    // Rounding comes first, so 2147483647.4 still fits; without this test, casting a larger value
    // would be undefined behaviour.
    if (v < -2147483648.0 || v > 2147483647.0) return 0;
    return static_cast<int32_t>(v);
}

double PenRatio(std::string_view ccountRatio) {
    std::string digits;
    for (char ch : ccountRatio) {
        if (ch != '%') digits += ch;
    }
    return NumberOrZero(digits);
}

double CountRatio(double ratio, int64_t cowCount) { return ratio * static_cast<double>(cowCount) / 100; }

std::optional<double> SentPrice(std::string_view price) {
    // Only the empty text keeps the stored price; an unreadable one such as "n/a" counts as a sent
    // 0.
    if (price.empty()) return std::nullopt;
    return NumberOrZero(price);
}

std::optional<double> SentDry(std::string_view dryMatter) {
    if (dryMatter.empty() || dryMatter == "~") return std::nullopt;
    return NumberOrZero(dryMatter);
}

bool Unchanged(const std::map<std::string, std::string>& stored, const std::string& name,
               const std::string& modifiedAt) {
    auto it = stored.find(name);
    return it != stored.end() && it->second == modifiedAt;
}

std::string ChosenAutosecond(std::string_view sent, std::span<const StoredLine> stored, std::string_view fname) {
    std::string chosen(sent);
    for (const StoredLine& line : stored) {
        // No break here, so the last match wins: stored "5", "8", "" for one feed gives "8".
        if (line.fname == fname && !line.autosecond.empty()) chosen = line.autosecond;
    }
    return chosen;
}

}  // namespace synchro
