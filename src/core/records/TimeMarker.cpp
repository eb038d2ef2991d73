/*
 * Decides when a conversation needs a time marker and words it relative to now. Both entry points
 * build a calendar for the requested zone and compare local day numbers, so "yesterday" follows
 * the calendar date and not a span of 24 hours. The label's pieces are formatted through ICU with
 * that same calendar.
 */
#include "core/records/TimeMarker.hpp"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace tolvan::TimeMarker {

namespace {

UDate toUDate(Date date) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::unique_ptr<icu::Calendar> calendar(const std::string& timeZone, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU answers an unrecognized zone name with its unknown zone, which behaves as GMT, so such a
    // name does not end in nullptr. The calendar takes ownership of the zone, hence the release.
    auto zone = std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), locale, status);
    if (U_FAILURE(status))
        return nullptr;
    return cal;
}

// The Julian day number and the year of a moment in the calendar's zone.
struct Day {
    int32_t julian = 0;
    int32_t year = 0;
};
// Moves the shared calendar to the date, so its time afterwards is that of the last call.
std::optional<Day> dayOf(icu::Calendar& cal, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toUDate(date), status);
    Day day{cal.get(UCAL_JULIAN_DAY, status), cal.get(UCAL_EXTENDED_YEAR, status)};
    if (U_FAILURE(status))
        return std::nullopt;
    return day;
}

std::string format(const char* skeleton, Date date, const icu::Calendar& cal,
                   const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    // The skeleton names only the wanted fields; the generator chooses their order and punctuation
    // for the locale, and "j" its preferred hour cycle.
    icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    // The formatter would otherwise use the default time zone. It copies the calendar, so
    // formatting leaves the caller's one alone.
    formatter.setCalendar(cal);
    formatter.setContext(UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.format(toUDate(date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

bool needed(Date date, const std::optional<Date>& previous, const std::string& timeZone) {
    if (!previous)
        return true;
    if (date - *previous >= gap)
        return true;
    std::unique_ptr<icu::Calendar> cal = calendar(timeZone, icu::Locale::getRoot());
    if (!cal)
        return true;
    std::optional<Day> a = dayOf(*cal, date);
    std::optional<Day> b = dayOf(*cal, *previous);
    // 23:58 and 00:02 the next day are four minutes apart but have different day numbers, so a
    // marker is needed. A day that cannot be computed also asks for one.
    return !a || !b || a->julian != b->julian;
}

std::string label(Date date, Date now, const std::string& timeZone, const std::string& locale) {
    icu::Locale where(locale.c_str());
    std::unique_ptr<icu::Calendar> cal = calendar(timeZone, where);
    if (!cal)
        return {};
    const std::string time = format("jm", date, *cal, where);
    std::optional<Day> then = dayOf(*cal, date);
    std::optional<Day> today = dayOf(*cal, now);
    if (!then || !today)
        return "Today " + time;
    const int32_t days = today->julian - then->julian;
    if (days == 0)
        return "Today " + time;
    if (days == 1)
        return "Yesterday " + time;
    // Stops at 6 because a date 7 days back would carry today's weekday name. This is tested
    // before the year, so December 30 seen on January 2 is still shown by weekday.
    if (days >= 2 && days <= 6)
        return format("EEEE", date, *cal, where) + " " + time;
    // A future date has a negative day count and also ends up here or in the form with the year.
    if (then->year == today->year)
        return format("EEEMMMd", date, *cal, where) + " at " + time;
    return format("yMMMd", date, *cal, where) + " at " + time;
}

} // namespace tolvan::TimeMarker
