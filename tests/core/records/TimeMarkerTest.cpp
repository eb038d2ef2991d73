#include "core/records/TimeMarker.hpp"

#include "agentkit/RecordLines.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

Date at(const char* iso) {
    return *parseDate(std::string_view(iso));
}

const std::string oslo = "Europe/Oslo";

} // namespace

TEST(TimeMarker, WhereMarkersGo) {
    EXPECT_TRUE(TimeMarker::needed(at("2025-03-04T10:00:00Z"), std::nullopt, oslo));
    EXPECT_FALSE(TimeMarker::needed(at("2025-03-04T10:29:59Z"), at("2025-03-04T10:00:00Z"), oslo));
    EXPECT_TRUE(TimeMarker::needed(at("2025-03-04T10:30:00Z"), at("2025-03-04T10:00:00Z"), oslo));
    // 23:00 UTC is midnight in Oslo (UTC+1 in March).
    EXPECT_TRUE(TimeMarker::needed(at("2025-03-04T23:00:30Z"), at("2025-03-04T22:59:30Z"), oslo));
    EXPECT_FALSE(
        TimeMarker::needed(at("2025-03-04T23:00:30Z"), at("2025-03-04T22:59:30Z"), "Asia/Tokyo"));
    // Out of order: the day rule alone.
    EXPECT_FALSE(TimeMarker::needed(at("2025-03-04T10:00:00Z"), at("2025-03-04T12:00:00Z"), oslo));
}

TEST(TimeMarker, LabelsInAFixedLocaleAndZone) {
    const Date now = at("2025-03-11T09:00:00Z"); // Tuesday, 10:00 in Oslo
    struct Case {
        const char* date;
        std::string label;
    };
    const std::vector<Case> cases = {
        {"2025-03-11T04:06:00Z", "Today 5:06\u202FAM"},
        {"2025-03-10T22:50:00Z", "Yesterday 11:50\u202FPM"},
        {"2025-03-09T12:00:00Z", "Sunday 1:00\u202FPM"},
        {"2025-03-05T12:00:00Z", "Wednesday 1:00\u202FPM"},
        {"2025-03-04T12:00:00Z", "Tue, Mar 4 at 1:00\u202FPM"},
        {"2025-03-12T12:00:00Z", "Wed, Mar 12 at 1:00\u202FPM"},
        {"2024-03-04T12:00:00Z", "Mar 4, 2024 at 1:00\u202FPM"},
    };
    for (const Case& c : cases) {
        std::string got = TimeMarker::label(at(c.date), now, oslo, "en_US");
        // ICU versions differ in the space before AM/PM (U+202F or U+0020).
        std::string plain = c.label;
        for (std::size_t at = plain.find("\u202F"); at != std::string::npos;
             at = plain.find("\u202F"))
            plain.replace(at, 3, " ");
        EXPECT_TRUE(got == c.label || got == plain) << c.date << ": " << got;
    }
    // Across a new year, less than a week back: the weekday.
    EXPECT_EQ(
        TimeMarker::label(at("2024-12-30T12:00:00Z"), at("2025-01-02T12:00:00Z"), oslo, "en_US")
            .substr(0, 7),
        "Monday ");
    // Fields follow the locale; the words stay English.
    EXPECT_EQ(TimeMarker::label(at("2025-03-11T04:06:00Z"), now, oslo, "de_DE"), "Today 05:06");
}
