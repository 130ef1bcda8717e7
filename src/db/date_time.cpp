#include "db/date_time.hpp"

#include <cerrno>
#include <ctime>

namespace db {

namespace {

void AppendDigits(std::string& out, long v, int width) {
    char buf[16];
    int n = 0;
    if (v < 0) {
        out += '-';
        v = -v;
    }
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 15);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += buf[--n];
}

void AppendFraction(std::string& out, unsigned micros) {
    if (micros == 0) return;
    char digits[6];
    for (int i = 5; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + micros % 10);
        micros /= 10;
    }
    int len = 6;
    while (len > 0 && digits[len - 1] == '0') --len;
    out += '.';
    out.append(digits, len);
}

void AppendClock(std::string& out, const DateTime& t, char dateTimeSeparator) {
    AppendDigits(out, t.year, 4);
    out += '-';
    AppendDigits(out, t.month, 2);
    out += '-';
    AppendDigits(out, t.day, 2);
    out += dateTimeSeparator;
    AppendDigits(out, t.hour, 2);
    out += ':';
    AppendDigits(out, t.minute, 2);
    out += ':';
    AppendDigits(out, t.second, 2);
    AppendFraction(out, t.micros);
}

bool IsZeroDate(const DateTime& t) { return t.year == 0 && t.month == 0 && t.day == 0; }

bool Number(std::string_view text, size_t pos, size_t len, unsigned& out) {
    if (pos + len > text.size()) return false;
    unsigned v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    out = v;
    return true;
}

}  // namespace

ZoneAt LocalZoneAt(const DateTime& t) {
    // A zero date names no instant; it is shown as UTC.
    if (IsZeroDate(t)) return {0, "UTC"};
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = static_cast<int>(t.month) - 1;
    tm.tm_mday = static_cast<int>(t.day);
    tm.tm_hour = static_cast<int>(t.hour);
    tm.tm_min = static_cast<int>(t.minute);
    tm.tm_sec = static_cast<int>(t.second);
    tm.tm_isdst = -1;
    errno = 0;
    std::time_t instant = std::mktime(&tm);
    std::tm local{};
    if (instant == static_cast<std::time_t>(-1) && errno != 0) return {0, "UTC"};
    if (!localtime_r(&instant, &local)) return {0, "UTC"};
    return {local.tm_gmtoff, local.tm_zone ? local.tm_zone : ""};
}

void AppendRfc3339(std::string& out, const DateTime& t) {
    AppendClock(out, t, 'T');
    long offset = LocalZoneAt(t).offsetSeconds;
    if (offset == 0) {
        out += 'Z';
        return;
    }
    out += offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    AppendDigits(out, offset / 3600, 2);
    out += ':';
    AppendDigits(out, offset / 60 % 60, 2);
}

std::string Rfc3339(const DateTime& t) {
    std::string out;
    AppendRfc3339(out, t);
    return out;
}

std::string ZoneText(const DateTime& t) {
    std::string out;
    AppendClock(out, t, ' ');
    ZoneAt zone = LocalZoneAt(t);
    long offset = zone.offsetSeconds;
    out += ' ';
    out += offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    AppendDigits(out, offset / 3600, 2);
    AppendDigits(out, offset / 60 % 60, 2);
    out += ' ';
    out += zone.abbreviation;
    return out;
}

bool ParseDateTime(std::string_view text, DateTime& out) {
    DateTime t;
    unsigned year = 0;
    if (!Number(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !Number(text, 5, 2, t.month) || !Number(text, 8, 2, t.day)) {
        return false;
    }
    t.year = static_cast<int>(year);
    if (text.size() > 10) {
        if (text.size() < 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
            !Number(text, 11, 2, t.hour) || !Number(text, 14, 2, t.minute) || !Number(text, 17, 2, t.second)) {
            return false;
        }
        if (text.size() > 19) {
            if (text[19] != '.' || text.size() > 26 || text.size() == 20) return false;
            unsigned frac = 0;
            size_t digits = text.size() - 20;
            if (!Number(text, 20, digits, frac)) return false;
            for (size_t i = digits; i < 6; ++i) frac *= 10;
            t.micros = frac;
        }
    }
    out = t;
    return true;
}

}  // namespace db
