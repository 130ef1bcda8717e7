#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace db {

// A DATE, DATETIME or TIMESTAMP value: the wall-clock fields as the server
// sends them, read as local time of the process (TZ).
struct DateTime {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned micros = 0;

    bool operator==(const DateTime&) const = default;
};

// The local zone at that wall-clock time: offset east of UTC and abbreviation.
struct ZoneAt {
    long offsetSeconds = 0;
    std::string abbreviation;
};
ZoneAt LocalZoneAt(const DateTime& t);

// RFC 3339 with the local offset: "2024-01-02T03:04:05.5+08:00", "Z" for a zero
// offset, a fraction (trailing zeros cut) only when not zero.
void AppendRfc3339(std::string& out, const DateTime& t);
std::string Rfc3339(const DateTime& t);

// The long form of the spreadsheet cells: "2024-01-02 03:04:05.5 +0800 CST".
std::string ZoneText(const DateTime& t);

// "YYYY-MM-DD" or "YYYY-MM-DD hh:mm:ss[.ffffff]" as the text protocol sends it;
// false when the text has another form.
bool ParseDateTime(std::string_view text, DateTime& out);

}  // namespace db
