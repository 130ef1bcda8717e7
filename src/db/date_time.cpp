#include "db/date_time.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// Seconds of the wall-clock time counted as if it were UTC.
int64_t WallSeconds(const DateTime& t) {
    // Days from civil (proleptic Gregorian), valid for every year a column holds.
    int64_t y = t.year - (t.month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t m = t.month;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<int64_t>(t.day) - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

struct Offset {
    long seconds = 0;
    char abbreviation[16] = "UTC";
};

// The offset of the local zone at a wall-clock time: the instant is found from
// a first guess and corrected once (enough for every real zone's transitions).
Offset OffsetAtWall(int64_t wall) {
    Offset out;
    std::tm lt{};
    auto at = [&](int64_t instant) {
        std::time_t t = static_cast<std::time_t>(instant);
        return localtime_r(&t, &lt) != nullptr;
    };
    if (!at(wall)) return out;
    long guess = lt.tm_gmtoff;
    if (!at(wall - guess)) return out;
    if (lt.tm_gmtoff != guess && !at(wall - lt.tm_gmtoff)) return out;
    out.seconds = lt.tm_gmtoff;
    std::snprintf(out.abbreviation, sizeof out.abbreviation, "%s", lt.tm_zone ? lt.tm_zone : "");
    return out;
}

// The zone lock of the C library makes every lookup a point of contention, so
// each thread keeps the offsets of the wall-clock hours it met. An hour is kept
// only when its first and last second share the offset. The zone is looked at
// again once a second, not per value: TZ read and compared costs more than the
// rest of a date-time's text. A tzset() that loaded another zone shows at once
// in the names and the offset it sets, so that change needs no second.
class OffsetCache {
public:
    Offset At(int64_t wall) {
        Refresh();
        int64_t hour = wall >= 0 ? wall / 3600 : (wall - 3599) / 3600;
        Slot& slot = slots_[static_cast<uint64_t>(hour) % kSlots];
        if (slot.valid && slot.hour == hour) return slot.offset;
        Offset first = OffsetAtWall(hour * 3600);
        Offset last = OffsetAtWall(hour * 3600 + 3599);
        if (first.seconds != last.seconds || std::strcmp(first.abbreviation, last.abbreviation) != 0) {
            return OffsetAtWall(wall);
        }
        slot = {true, hour, first};
        return first;
    }

private:
    static constexpr size_t kSlots = 64;
    struct Slot {
        bool valid = false;
        int64_t hour = 0;
        Offset offset;
    };
    // What tzset() leaves behind: different when it loaded another zone.
    struct Loaded {
        const char* standard = nullptr;
        const char* daylight = nullptr;
        long west = 0;
        bool operator==(const Loaded&) const = default;
    };
    static Loaded LoadedNow() { return {tzname[0], tzname[1], timezone}; }

    void Refresh() {
        const std::time_t second = std::time(nullptr);
        if (known_ && second == checkedAt_ && LoadedNow() == loaded_) return;
        checkedAt_ = second;
        const char* tz = std::getenv("TZ");
        bool set = tz != nullptr;
        if (known_ && set == tzSet_ && (!set || tz_ == tz) && LoadedNow() == loaded_) return;
        known_ = true;
        tzSet_ = set;
        tz_ = set ? tz : "";
        tzset();
        loaded_ = LoadedNow();
        for (Slot& s : slots_) s.valid = false;
    }

    Slot slots_[kSlots];
    bool known_ = false;
    bool tzSet_ = false;
    std::string tz_;
    std::time_t checkedAt_ = 0;
    Loaded loaded_;
};

Offset LocalOffset(const DateTime& t) {
    // A zero date names no instant; it is shown as UTC.
    if (IsZeroDate(t)) return Offset{};
    thread_local OffsetCache cache;
    return cache.At(WallSeconds(t));
}

}  // namespace

ZoneAt LocalZoneAt(const DateTime& t) {
    Offset o = LocalOffset(t);
    return {o.seconds, o.abbreviation};
}

void AppendRfc3339(std::string& out, const DateTime& t) {
    AppendClock(out, t, 'T');
    long offset = LocalOffset(t).seconds;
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
