/*
 * Checks how projectUpdatesSnapshot turns a JSON text into a PanexUpdatesSnapshot. The tests
 * splice two complete sample objects into larger texts and compare the result member by member.
 * Absent and null members come out empty, whereas one present member of the wrong shape makes the
 * whole call throw, so a caller gets no partial snapshot.
 */
#include "core/panex/PanexUpdates.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

constexpr const char* notes = R"({"version": "0.9.6", "body": "Faster panes.", "preview": false})";
constexpr const char* announcement =
    R"({"version": "0.9.6", "id": "a1", "title": "Hello", "body": "News.", "preview": true})";

} // namespace

TEST(PanexUpdatesSnapshot, AnEmptyObjectHasNothing) {
    EXPECT_EQ(projectUpdatesSnapshot("{}"), PanexUpdatesSnapshot{});
}

TEST(PanexUpdatesSnapshot, ReadsEveryMember) {
    std::string text = std::string(R"({"config_diagnostic": "bad key", "release_notes": )") +
                       notes + R"(, "product_announcement": )" + announcement +
                       R"(, "latest_release_notes_available": true, "extra": 1})";
    PanexUpdatesSnapshot snapshot = projectUpdatesSnapshot(text);
    EXPECT_EQ(snapshot.configDiagnostic, "bad key");
    EXPECT_EQ(snapshot.releaseNotes, (PanexReleaseNotes{"0.9.6", "Faster panes.", false}));
    EXPECT_EQ(snapshot.announcement, (PanexAnnouncement{"0.9.6", "a1", "Hello", "News.", true}));
    EXPECT_EQ(snapshot.latestReleaseNotesAvailable, true);
}

TEST(PanexUpdatesSnapshot, NullIsAbsentAndOnlyTheAnnouncementKeyCounts) {
    // The announcement is well formed but sits under "announcement" instead of
    // "product_announcement", so it is ignored like any extra key.
    PanexUpdatesSnapshot snapshot = projectUpdatesSnapshot(
        std::string(R"({"latest_release_notes_available": null, "announcement": )") + announcement +
        "}");
    // This tests that the optional is empty, not that it holds false.
    EXPECT_FALSE(snapshot.latestReleaseNotesAvailable);
    EXPECT_FALSE(snapshot.announcement);
}

// In the first row the release notes lack "preview"; the good "config_diagnostic" beside them does
// not save the snapshot.
TEST(PanexUpdatesSnapshot, APresentMemberThatDoesNotDecodeFailsTheWhole) {
    const char* failing[] = {
        R"({"release_notes": {"version": "1", "body": "b"}, "config_diagnostic": "x"})",
        R"({"product_announcement": {"version": "1", "id": "a", "title": "t", "body": 2, "preview": true}})",
        R"({"config_diagnostic": 3})",
        R"({"latest_release_notes_available": "yes"})",
        R"([])",
        R"(not json)",
    };
    for (const char* text : failing)
        EXPECT_THROW(projectUpdatesSnapshot(text), JSONError) << text;
}

TEST(PanexUpdatesSnapshot, EqualityDecidesWhatIsDeliveredAgain) {
    PanexUpdatesSnapshot first{std::nullopt, std::nullopt,
                               PanexAnnouncement{"1", "a", "t", "body one", false}, std::nullopt};
    PanexUpdatesSnapshot second = first;
    EXPECT_EQ(first, second);
    // The identifier and version stay the same, so a changed body alone must make the snapshots
    // differ.
    second.announcement->body = "body two";
    EXPECT_NE(first, second);
}
