/*
 * Turns the text cells of one spreadsheet row into values fit for the import. RowObject first
 * pairs header and cells into a JSON object, then CheckRow works on that object in place: dates go
 * through TransfTime, then required columns are tested, then numbers. That order matters, since
 * each step sees what the one before it wrote. No state is kept between calls, and the current
 * time comes in only through the clock argument.
 */
#include "api/import_checks.hpp"

#include <charconv>
#include <cstdint>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace api {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Gives one part more than there are commas, so "a,,b" gives three parts and the empty text one
// empty part. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> SplitComma(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

// Year as a four-digit field at least, with "-" before a negative one.
void AppendYear(std::string& out, int64_t year) {
    if (year < 0) {
        out += '-';
        year = -year;
    }
    std::string digits = std::to_string(year);
    // Pads to four digits: 33 becomes "0033", and -5 becomes "-0005" as the sign is already
    // written.
    if (digits.size() < 4) out.append(4 - digits.size(), '0');
    out += digits;
}

// Holds for values below 100 only; 7 gives "07".
void AppendTwo(std::string& out, unsigned v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}

std::string DateText(int64_t year, unsigned month, unsigned day) {
    std::string out;
    AppendYear(out, year);
    out += '-';
    AppendTwo(out, month);
    out += '-';
    AppendTwo(out, day);
    return out;
}

// The proleptic Gregorian date of a day count from 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Moves the zero day to 0000-03-01. With years that start in March the leap day comes last, so
    // it shifts no month. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day
    // 306 of that year, hence 1 January, and the year 1969 is raised to 1970 at the end.
    z += 719468;
    // An era is 400 years or 146097 days. Division truncates toward zero, so negative counts are
    // lowered first: -1 belongs to era -1, and `doe` stays within 0 to 146096 for the unsigned
    // cast.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365, which keeps the last day of a leap year from
    // counting as the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0; five months in a row from March hold 153 days, which gives the
    // month without a table.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    if (m <= 2) ++y;
}

// Days from 1970-01-01 to the spreadsheet epochs 1899-12-30 and 1904-01-01.
constexpr int64_t kSheetEpoch = -25569;
// 1462 days after the other epoch, so the same day number gives a later date in such a workbook.
constexpr int64_t kSheetEpoch1904 = -24107;
// Day numbers beyond this reach years no calendar arithmetic should be
// trusted with (about 2.7 million years either way).
constexpr int64_t kMaxDayNumber = 1000000000;

// Accepts an optional sign and digits alone; "45292.5" or a number too large for 64 bits gives
// nothing, and the caller goes on to the other date forms.
std::optional<int64_t> ParseWhole(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (!IsDigit(c)) return std::nullopt;
    }
    int64_t v = 0;
    // from_chars takes a leading "-" but not a "+", so the plus is stepped over.
    const char* begin = s.data() + (s.front() == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// "yyyy<sep>mm<sep>dd" with a real calendar date.
bool IsDate(std::string_view s, char sep) {
    // The length is tested first, which keeps every fixed index below within the text.
    if (s.size() != 10 || s[4] != sep || s[7] != sep) return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!IsDigit(s[i])) return false;
    }
    auto num = [&](size_t at, size_t n) {
        unsigned v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(s[i] - '0');
        return v;
    };
    unsigned year = num(0, 4), month = num(5, 2), day = num(8, 2);
    // The month is tested before DaysInMonth uses it as a table index; 0 or 13 would read outside
    // the table.
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// The characters (code points) of a UTF-8 text, each as its bytes.
std::vector<std::string_view> Characters(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte tells the length; a byte that starts no sequence counts as one character,
        // so the loop moves on for malformed text too.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text is taken as short as it is.
        if (i + n > s.size()) n = s.size() - i;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string Today(const core::NanoClock& clock) {
    // The clock counts nanoseconds and time_t seconds; localtime_r then applies the process's time
    // zone, which decides the day near midnight.
    std::time_t now = static_cast<std::time_t>(clock() / 1000000000);
    std::tm local{};
    localtime_r(&now, &local);
    return DateText(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

// "hh:mm[:ss[.fff]]" with an optional "Z" or "+hh:mm" / "-hh:mm": the time
// part of an ISO date and time.
bool IsIsoTime(std::string_view s) {
    if (s.size() < 5 || !IsDigit(s[0]) || !IsDigit(s[1]) || s[2] != ':') return false;
    for (char c : s) {
        if (!IsDigit(c) && c != ':' && c != '.' && c != 'Z' && c != '+' && c != '-') return false;
    }
    return true;
}

}  // namespace

// Tries the forms in a fixed order and the first match wins. For "45292" the day count is 45292 -
// 25569 = 19723, which is 2024-01-01; with date1904 it is 21185, which is 2028-01-02.
std::string TransfTime(std::string_view text, const core::NanoClock& clock, bool date1904) {
    if (text.empty()) return Today(clock);
    if (std::optional<int64_t> days = ParseWhole(text)) {
        // Tested before the epoch is added, so the sum cannot overflow.
        if (*days > kMaxDayNumber || *days < -kMaxDayNumber) throw core::Error("date out of range: " + std::string(text));
        int64_t y;
        unsigned m, d;
        CivilFromDays((date1904 ? kSheetEpoch1904 : kSheetEpoch) + *days, y, m, d);
        return DateText(y, m, d);
    }
    std::vector<std::string_view> chars = Characters(text);
    if (chars.size() == 8) {
        size_t dashes = 0;
        for (auto c : chars) dashes += c == "-";
        if (dashes == 2) {
            // "01-31-24" becomes "20" + "24" + "-" + "01-31", that is 2024-01-31; the century is
            // always 20.
            std::string out = "20";
            out += chars[6];
            out += chars[7];
            out += '-';
            for (size_t i = 0; i < 5; ++i) out += chars[i];
            return out;
        }
    }
    if (IsDate(text, '-')) return std::string(text);
    // The day as written, whatever zone follows it.
    if (text.size() > 11 && text[10] == 'T' && IsDate(text.substr(0, 10), '-') && IsIsoTime(text.substr(11))) {
        return std::string(text.substr(0, 10));
    }
    for (char sep : {'/', '.'}) {
        if (IsDate(text, sep)) {
            std::string out(text);
            out[4] = out[7] = '-';
            return out;
        }
    }
    throw core::Error("not a date: " + std::string(text));
}

// Only the ends are trimmed, so a blank inside a column name stays: " a b , ,c" gives "a b" and
// "c".
std::vector<std::string> SplitColumnList(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view part : SplitComma(text)) {
        part = TrimBlanks(part);
        if (!part.empty()) out.emplace_back(part);
    }
    return out;
}

// Unlike SplitColumnList this keeps empty entries: "a b,,c" gives "ab", "" and "c".
std::vector<std::string> SplitStatementNames(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view part : SplitComma(text)) {
        std::string name;
        for (char c : part) {
            if (c != ' ') name += c;
        }
        out.push_back(std::move(name));
    }
    return out;
}

// Scans the form by hand before converting, because from_chars would also take "inf" and "nan".
// "5.", ".5" and "1e3" pass; ".", "1e" and " 5" do not.
bool IsNonNegativeNumber(std::string_view text) {
    // sign? (digits (. digits?)? | . digits) ([eE] sign? digits)?
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++mantissa;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++mantissa;
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exp = 0;
        while (i < text.size() && IsDigit(text[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    if (i != text.size()) return false;
    // At least one digit was counted, so front() has a character to read.
    std::string_view s = text.front() == '+' ? text.substr(1) : text;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number outside the range of double, such as "1e999", is refused here.
    if (ec != std::errc{} || end != s.data() + s.size()) return false;
    // "-0" passes, as negative zero is not below 0.
    return !(v < 0);
}

nlohmann::json RowObject(const std::vector<std::string>& header, const std::vector<std::string>& cells) {
    nlohmann::json row = nlohmann::json::object();
    // Cells past the header have no name and are dropped; columns past a short row stay absent,
    // which CheckRow treats as missing.
    for (size_t j = 0; j < cells.size() && j < header.size(); ++j) row[header[j]] = cells[j];
    return row;
}

// Changes made before a failing check stay in `row`, so the caller sees the dates already
// rewritten.
std::optional<std::string> CheckRow(nlohmann::json& row, const ImportColumns& columns, const core::NanoClock& clock) {
    for (const auto& name : columns.dates) {
        auto it = row.find(name);
        // An absent date column is left to the required check; only a present one is rewritten.
        if (it == row.end()) continue;
        // The conversion throws before the assignment, so a bad cell keeps its own text.
        try {
            *it = TransfTime(it->is_string() ? it->get_ref<const std::string&>() : it->dump(), clock,
                             columns.date1904);
        } catch (const core::Error&) {
            return name + " 格式错误";
        }
    }
    // An empty date cell already holds today's date by now, so it counts as filled; an absent one
    // still fails.
    for (const auto& name : columns.required) {
        auto it = row.find(name);
        if (it == row.end() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
            return name + " 未填或格式错误";
        }
    }
    for (const auto& name : columns.numbers) {
        auto it = row.find(name);
        if (it == row.end() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
            // Also creates the column when it is absent. Other numbers stay text; only this one
            // becomes an integer.
            row[name] = 0;
            continue;
        }
        if (it->is_string() && !IsNonNegativeNumber(it->get_ref<const std::string&>())) {
            return name + " 为数值类型且不可为负数";
        }
    }
    return std::nullopt;
}

}  // namespace api
