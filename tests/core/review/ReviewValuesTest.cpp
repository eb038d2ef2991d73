// The review values as clients read them back: snapshots, pages and pull request summaries
// decode to what was encoded, optional members are left out, and required ones are enforced.

#include "core/review/RepositoryReview.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// Sends review values through JSON text and back and expects equal values, then checks that bad
// input is refused and that errors read as specified. Times are built as whole seconds from one
// fixed moment, since the encoded text holds nothing finer. The round trips rely on the values'
// own equality, so the tests also pin what that equality notices, such as the order of checks.
Date whole(int seconds) {
    return Date(std::chrono::seconds(1700000000 + seconds));
}

// Goes through serialized text instead of handing the JSON value straight to decode, so anything
// lost in writing or parsing shows up as well.
template <typename T> T roundTrip(const T& value) {
    return T::decode(JSON::parse(value.encode().serialized()));
}

} // namespace

TEST(ReviewValues, SnapshotsPagesAndSummariesDecodeToWhatWasEncoded) {
    RepositoryReviewSnapshot snapshot{
        "6F9619FF-8B86-D011-B42D-00C04FC964FF",
        "box",
        "w1:p1",
        "s1",
        "/work/repo",
        "main",
        std::nullopt,
        std::nullopt,
        RepositoryReviewScope::uncommitted,
        std::nullopt,
        whole(0),
        {{"0123456789abcdef", "new.txt", "old.txt", "staged", "renamed", false, 1, 0}},
        {"main"},
        "cbf29ce484222325"};
    // The three empty optionals of the snapshot must give no key at all.
    JSON encoded = snapshot.encode();
    for (const char* absent : {"head", "base", "comparisonBase"})
        EXPECT_EQ(encoded.member(absent), nullptr) << absent;
    EXPECT_EQ(*encoded.stringMember("observedAt"), "2023-11-14T22:13:20Z");
    EXPECT_EQ(roundTrip(snapshot), snapshot);
    // Fractions of a second do not survive the text.
    RepositoryReviewSnapshot fraction = snapshot;
    // The result is compared with the original snapshot, not with the changed copy. The half
    // second is cut, not rounded up: 22:13:20.5 comes back as 22:13:20.
    fraction.observedAt += std::chrono::milliseconds(500);
    EXPECT_EQ(roundTrip(fraction), snapshot);

    // An added line has a new line number, 4, but no old one.
    RepositoryReviewPage page{"s", "f", {{1, std::nullopt, 4, "added", "x"}}, std::nullopt};
    EXPECT_EQ(page.encode().member("nextOffset"), nullptr);
    EXPECT_EQ(page.lines[0].encode().member("oldLine"), nullptr);
    EXPECT_EQ(roundTrip(page), page);

    RepositoryPRSummary summary{"available",
                                "Title",
                                7,
                                "https://github.com/o/r/pull/7",
                                "abc",
                                "abc",
                                "main",
                                "OPEN",
                                {{"build", "completed", "success", "https://ci/1"},
                                 {"lint", "pending", std::nullopt, std::nullopt}},
                                whole(5),
                                std::nullopt};
    EXPECT_EQ(summary.encode().member("problem"), nullptr);
    EXPECT_EQ(summary.checks[1].encode().member("conclusion"), nullptr);
    EXPECT_EQ(roundTrip(summary), summary);
    // Swapping two checks must make the summaries unequal; otherwise the round trip above could
    // not notice a decoder that changed their order.
    RepositoryPRSummary reordered = summary;
    std::swap(reordered.checks[0], reordered.checks[1]);
    EXPECT_NE(reordered, summary);
}

TEST(ReviewValues, RequiredMembersAndScopesAreEnforced) {
    EXPECT_EQ(repositoryReviewScope("branch"), RepositoryReviewScope::branch);
    EXPECT_EQ(repositoryReviewScope("Branch"), std::nullopt);

    // Starts from an encoded default snapshot and replaces only the scope, so the object has its
    // usual keys and the capital B is the one change.
    JSON::Object snapshot = *RepositoryReviewSnapshot{}.encode().asObject();
    snapshot.insert_or_assign("scope", "Branch");
    EXPECT_THROW(RepositoryReviewSnapshot::decode(JSON(snapshot)), JSONError);
    EXPECT_THROW(RepositoryReviewLine::decode(JSON::parse(R"({"id":1,"text":"x"})")), JSONError);
    // State and checks alone are not enough, even when the state is "no_pr".
    EXPECT_THROW(RepositoryPRSummary::decode(JSON::parse(R"({"state":"no_pr","checks":[]})")),
                 JSONError);
    // Here isBinary is the text "no" instead of a boolean. Decoding must refuse the wrong type,
    // not convert it.
    EXPECT_THROW(RepositoryReviewFile::decode(JSON::parse(
                     R"({"id":"i","path":"p","layer":"staged","status":"added","isBinary":"no",)"
                     R"("additions":0,"deletions":0})")),
                 JSONError);

    // The arguments are joined with spaces after "git", followed by the exit code and git's own
    // error text.
    EXPECT_STREQ(
        RepositoryReviewError::gitFailed({"rev-parse", "--verify", "HEAD"}, 128, "fatal: bad")
            .what(),
        "git rev-parse --verify HEAD failed with exit 128: fatal: bad");
    EXPECT_STREQ(RepositoryReviewError::unsupportedPlatform().what(),
                 "Repository review runs on the owning Mac or Linux machine.");
    // Equality looks at the kind of error as well as its argument: the same "a" under two kinds is
    // not equal.
    EXPECT_EQ(RepositoryReviewError::missingFile("a"), RepositoryReviewError::missingFile("a"));
    EXPECT_FALSE(RepositoryReviewError::missingFile("a") ==
                 RepositoryReviewError::missingSnapshot("a"));
}
