// Dates in the form the JSON writer writes them (ISO 8601, UTC, whole seconds) and the readers
// of that form and of the timestamps agents write into their records.

#include "agentkit/JSON.hpp"
#include "agentkit/JSONParsing.hpp"

#include <cstdint>
#include <cstdio>

namespace tolvan {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the year before, so that a leap day falls at the end of the
    // shifted year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are moved down first to get the floor:
    // year -1 gives era -1 and year 399 within it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: 1 March is 0 and 1 January is (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the era is 4 and doe 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Runs daysFromCivil backwards. Day 0 becomes 719468, which is era 4 and doe 135080; that gives
// yoe 369, doy 306 and mp 10, hence day 1, month 1, and year 1969 raised to 1970 because the month
// is January.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly `count` digits, with no sign or spaces, and checks the bounds itself. On failure
// `value` may already hold part of the number, so callers must not use it.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The month must be 1 to 12, since it indexes the table. 1900 has 28 days in February, 2000 has
// 29.
unsigned daysInMonth(int year, int month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

std::string isoDateText(Date date) {
    using namespace std::chrono;
    // Rounds down rather than toward zero, so half a second before 1970 becomes -1 and not 0.
    const std::int64_t seconds = floor<std::chrono::seconds>(date.time_since_epoch()).count();
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // The remainder of a negative count is negative too. For -1, days 0 and rest -1 become day -1
    // and 86399, written as 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char buffer[48];
    int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02dZ",
                          static_cast<long long>(year), month, day, static_cast<int>(rest / 3600),
                          static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return std::string(buffer, static_cast<std::size_t>(n));
}

namespace detail {
std::optional<Date> parseInternetDate(std::string_view text, bool allowFraction,
                                      bool requireFraction) {
    int year, month, day, hour, minute, second;
    // The length test comes before any direct index into the text. Twenty characters are the least
    // possible: nineteen up to the seconds and a "Z".
    if (!readDigits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
        !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day) ||
        text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
        !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;
    // The month is tested first because daysInMonth relies on it. A leap second written as 60 is
    // refused.
    if (month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t nanos = 0;
    if (at < text.size() && text[at] == '.') {
        if (!allowFraction)
            return std::nullopt;
        ++at;
        std::size_t digits = 0;
        // The first digit is worth 100000000 ns, so ".25" adds 200000000 and 50000000. After nine
        // digits the scale is 0, and further digits are read but add nothing.
        std::int64_t scale = 100000000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            nanos += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
    } else if (requireFraction) {
        return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int oh, om;
        if (!readDigits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !readDigits(text, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is how far local time runs ahead of UTC and is subtracted below:
        // 12:00:00+02:00 gives 7200 and so 10:00:00 UTC.
        offsetSeconds = (oh * 3600 + om * 60) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Anything left behind the zone makes the whole text invalid.
    if (at != text.size())
        return std::nullopt;
    const std::int64_t seconds =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second - offsetSeconds;
    // A date counts nanoseconds in 64 bits (about 1678 to 2261); a date outside that span cannot
    // be held and reads as no date rather than overflowing.
    constexpr std::int64_t limit =
        std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count() - 1;
    // The second held back in `limit` leaves room for the fraction added below, which is always
    // less than one second.
    if (seconds <= -limit || seconds >= limit)
        return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds) +
                                                           std::chrono::nanoseconds(nanos)));
}
} // namespace detail

// Refuses a fraction but accepts a numeric offset as well as the "Z" that isoDateText writes.
std::optional<Date> parseISODate(std::string_view text) {
    return detail::parseInternetDate(text, false, false);
}

} // namespace tolvan
