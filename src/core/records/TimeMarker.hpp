#pragma once
// Where a conversation shows a time marker (a pause of half an hour or a new day between two
// messages) and what the marker says ("Today 5:06 AM", "Yesterday 11:40 PM", "Tuesday 9:15 AM",
// "Tue, Mar 4 at 9:15 AM"). Days follow a Gregorian calendar in the given time zone; date and
// time fields follow the given locale.

#include "agentkit/JSON.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace tolvan::TimeMarker {

/// The pause that always earns a marker.
inline constexpr std::chrono::seconds gap{1800};

/// Whether a marker goes before a message dated `date` whose predecessor is dated `previous`:
/// always for the first message, after a pause of `gap` or more, and when the two fall on
/// different days in `timeZone` (an ICU zone identifier such as "Europe/Oslo").
bool needed(Date date, const std::optional<Date>& previous, const std::string& timeZone);

/// The marker's text for `date` seen at `now`, in `timeZone` and `locale` (such as "en_US").
std::string label(Date date, Date now, const std::string& timeZone, const std::string& locale);

} // namespace tolvan::TimeMarker
