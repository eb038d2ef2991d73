// The review screen's rules: line selection by anchor, the rows laid out and the hunks walked,
// page results that land only on the snapshot they were asked for, the comment a selection
// makes and the draft it goes into, and the draft store's keys.

#include "app/review/ReviewScreen.hpp"
#include "app/review/ReviewDraftStore.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace reviewscreen {

// The kind comes before the line numbers here but after them in the struct. Added lines have no
// old number and removed lines no new one.
RepositoryReviewLine line(std::int64_t id, std::string kind, std::optional<std::int64_t> oldLine,
                          std::optional<std::int64_t> newLine, std::string text = "x") {
    return RepositoryReviewLine{id, oldLine, newLine, std::move(kind), std::move(text)};
}

// Makes a file "a" with the path "a.txt", so tests can tell ids from paths. Snapshots built here
// share one fingerprint whatever their id or files; a test that wants different changes has to set
// another.
RepositoryReviewSnapshot snapshotOf(std::string id, std::vector<std::string> files) {
    RepositoryReviewSnapshot s;
    s.id = std::move(id);
    s.machine = "studio";
    s.pane = "3";
    s.sessionID = "sess";
    s.branch = "main";
    s.fingerprint = "0123456789abcdef";
    for (const std::string& f : files)
        s.files.push_back(
            RepositoryReviewFile{f, f + ".txt", std::nullopt, "unstaged", "modified", false, 1, 1});
    return s;
}

// Leaving out next makes it the last page, with nothing more to load.
RepositoryReviewPage pageOf(std::string snapshot, std::string file,
                            std::vector<RepositoryReviewLine> lines,
                            std::optional<std::int64_t> next = std::nullopt) {
    return RepositoryReviewPage{std::move(snapshot), std::move(file), std::move(lines), next};
}

// The first press sets the anchor and each later press in the same file moves the end, so the end
// can lie before the anchor.
TEST(ReviewSelection, TheAnchorStaysAndTheEndMoves) {
    const RepositoryReviewFile a{"a", "a.txt", std::nullopt, "unstaged", "modified", false, 0, 0};
    const RepositoryReviewFile b{"b", "b.txt", std::nullopt, "unstaged", "modified", false, 0, 0};
    // The expected selection reads file, anchor, end. After presses on 10, 14 and 8 it is 10 to 8:
    // the 14 is forgotten and the anchor is kept.
    struct Case {
        const char* name;
        std::vector<std::pair<const RepositoryReviewFile*, std::int64_t>> presses;
        ReviewLineSelection expected;
    };
    for (const Case& c : std::vector<Case>{
             {"one press", {{&a, 5}}, {"a", 5, 5}},
             {"widen", {{&a, 10}, {&a, 14}}, {"a", 10, 14}},
             {"narrow", {{&a, 10}, {&a, 14}, {&a, 12}}, {"a", 10, 12}},
             {"past the anchor", {{&a, 10}, {&a, 14}, {&a, 8}}, {"a", 10, 8}},
             {"the anchor again", {{&a, 10}, {&a, 14}, {&a, 10}}, {"a", 10, 10}},
             {"another file starts over", {{&a, 10}, {&b, 3}}, {"b", 3, 3}},
         }) {
        SCOPED_TRACE(c.name);
        // A new screen for each case, because a leftover anchor would turn the first press into a
        // widening.
        ReviewScreen screen;
        for (const auto& [file, id] : c.presses)
            screen.selectLine(line(id, "context", 1, 1), *file);
        EXPECT_EQ(screen.selectedRange, c.expected);
    }
    ReviewScreen screen;
    // Anchor 7 and end 3 run backwards. Both ends and the lines between count as selected, and the
    // file has to match too. The summary counts both ends: 7 - 3 + 1 = 5.
    screen.selectedRange = ReviewLineSelection{"a", 7, 3};
    for (std::int64_t id : {3, 5, 7})
        EXPECT_TRUE(screen.isSelected(line(id, "added", {}, 1), "a")) << id;
    EXPECT_FALSE(screen.isSelected(line(8, "added", {}, 1), "a"));
    EXPECT_FALSE(screen.isSelected(line(5, "added", {}, 1), "b"));
    EXPECT_EQ(ReviewScreen::selectionSummary(7, 3), "5 lines selected");
    EXPECT_EQ(ReviewScreen::selectionSummary(4, 4), "1 line selected");
}

// A selection names line ids within one file of one snapshot, so it must not survive a move to
// another file or a new snapshot.
TEST(ReviewSelection, ChangingFileOrSnapshotDropsTheSelection) {
    ReviewScreen screen;
    screen.apply(snapshotOf("s1", {"a", "b", "c"}));
    EXPECT_EQ(screen.selectedFile, "a");
    screen.selectedRange = ReviewLineSelection{"a", 1, 2};
    screen.selectFile("a");
    EXPECT_TRUE(screen.selectedRange) << "selecting the same file keeps the lines";
    screen.stepFile(1);
    EXPECT_EQ(screen.selectedFile, "b");
    EXPECT_FALSE(screen.selectedRange);
    // Steps stop at the ends instead of wrapping: from "b", five forward ends at "c", and nine
    // back from there ends at "a".
    screen.stepFile(5);
    EXPECT_EQ(screen.selectedFile, "c");
    screen.stepFile(-9);
    EXPECT_EQ(screen.selectedFile, "a");
    // Fills the selection, a page and an error again, so that the new snapshot has something of
    // each kind to clear.
    screen.selectedRange = ReviewLineSelection{"a", 1, 2};
    screen.pages["a"] = pageOf("s1", "a", {});
    screen.fileErrors["b"] = "gone";
    // An empty snapshot leaves no file to select, and the status says so.
    screen.apply(snapshotOf("s2", {}));
    EXPECT_FALSE(screen.selectedFile);
    EXPECT_FALSE(screen.selectedRange);
    EXPECT_TRUE(screen.pages.empty());
    EXPECT_TRUE(screen.fileErrors.empty());
    EXPECT_EQ(screen.status, "No uncommitted changes.");
}

// The window is a half-open range of row indexes, widened by the margin on both sides and kept
// within 0 and the row count.
TEST(ReviewRows, OnlyTheViewportAndItsMarginAreLaidOut) {
    struct Case {
        std::int64_t count;
        double top, height;
        RowWindow expected;
    };
    // At top 1000000 the first visible row is 1000000 / 20 = 50000. Ten rows fit into 200, so with
    // four extra on each side the window is 49996 to 50014. At 1999990 the first row is 99999,
    // which gives 99995, and the end is cut to the count. A top of -50 counts as 0: two visible
    // rows and four below make 0 to 6.
    for (const Case& c : std::vector<Case>{
             {100000, 0, 200, {0, 14}}, // 10 rows of 20 and 4 on each side
             {100000, 1000000, 200, {49996, 50014}},
             {100000, 1999990, 200, {99995, 100000}}, // clamped at the end
             {5, 0, 600, {0, 5}},
             {0, 0, 600, {0, 0}},
             {10, -50, 40, {0, 6}}, // an overscrolled list starts at its top
         }) {
        EXPECT_EQ(rowWindow(c.count, 20, c.top, c.height, 4), c.expected)
            << c.count << " at " << c.top;
    }
}

// A removed line directly followed by an added one is a single hunk, so the hunks in this list
// start at 1 and 5.
TEST(ReviewRows, HunksAreRunsOfChangedLines) {
    const std::vector<RepositoryReviewLine> lines{
        line(0, "context", 1, 1), line(1, "removed", 2, {}), line(2, "added", {}, 2),
        line(3, "context", 3, 3), line(4, "context", 4, 4),  line(5, "added", {}, 5),
        line(6, "context", 5, 6)};
    struct Case {
        std::int64_t from;
        bool forward;
        std::optional<std::size_t> expected;
    };
    // Forward from 1 and from 2 both give 5, because the rest of the current hunk is skipped.
    // Starting at -1 finds the first hunk, and starting past the end at 99 walks back to the last
    // one. There is no wrapping: past the last or before the first hunk the result is empty.
    for (const Case& c : std::vector<Case>{{-1, true, 1},
                                           {1, true, 5},
                                           {2, true, 5},
                                           {5, true, std::nullopt},
                                           {6, false, 5},
                                           {5, false, 1},
                                           {1, false, std::nullopt},
                                           {99, false, 5}}) {
        EXPECT_EQ(nextHunk(lines, c.from, c.forward), c.expected)
            << "from " << c.from << (c.forward ? " forward" : " back");
    }
    // A hunk on the very first line has no context line before it and still has to be found.
    EXPECT_EQ(nextHunk({line(0, "added", {}, 1)}, -1, true), 0u);
    EXPECT_EQ(nextHunk({}, -1, true), std::nullopt);
}

// Page answers arrive later than they are asked for, so each names the snapshot it was asked for,
// and the return value says whether it was taken.
TEST(ReviewPages, ResultsLandOnlyOnTheSnapshotTheyWereAskedFor) {
    ReviewScreen screen;
    screen.apply(snapshotOf("s1", {"a"}));
    // A copy, because the apply further down replaces the snapshot that holds the file, and the
    // file is used once more after that.
    const RepositoryReviewFile a = screen.snapshot->files[0];
    // With true the offset is where the next page starts, or 0 while nothing is loaded; with false
    // it is 0, to load from the top.
    EXPECT_EQ(screen.pageOffset("a", true), 0);
    ASSERT_TRUE(screen.pageLoaded("s1", false, pageOf("s1", "a", {line(0, "added", {}, 1)}, 1)));
    EXPECT_EQ(screen.pageOffset("a", true), 1);
    EXPECT_EQ(screen.pageOffset("a", false), 0);
    // Load more keeps what was there and takes the new end.
    ASSERT_TRUE(screen.pageLoaded("s1", true, pageOf("s1", "a", {line(1, "added", {}, 2)})));
    // The second page is appended to the first, giving two lines. It has no next offset, so the
    // file is complete.
    ASSERT_EQ(screen.pages.at("a").lines.size(), 2u);
    EXPECT_EQ(screen.pages.at("a").nextOffset, std::nullopt);
    // A failure shows in place and in the status; a later page clears it, the page stays.
    ASSERT_TRUE(screen.pageFailed("s1", a, "timed out"));
    // The error is kept under the file's id "a", while the status shows its path "a.txt".
    EXPECT_EQ(screen.fileErrors.at("a"), "timed out");
    EXPECT_EQ(screen.status, "Could not load a.txt: timed out");
    EXPECT_EQ(screen.pages.at("a").lines.size(), 2u);
    ASSERT_TRUE(screen.pageLoaded("s1", false, pageOf("s1", "a", {line(0, "added", {}, 1)})));
    EXPECT_FALSE(screen.fileErrors.contains("a"));
    EXPECT_EQ(screen.pages.at("a").lines.size(), 1u) << "a first page replaces";

    // Refreshed meanwhile: late answers of the old snapshot change nothing, failures included.
    screen.apply(snapshotOf("s2", {"a"}));
    // Cleared so that any status written by the late answers below would be noticed.
    screen.status.reset();
    EXPECT_FALSE(screen.pageLoaded("s1", false, pageOf("s1", "a", {})));
    EXPECT_FALSE(screen.pageFailed("s1", a, "late"));
    // Here the request matches the shown snapshot, but the page itself names the old one. Both are
    // compared, so it is dropped as well.
    EXPECT_FALSE(screen.pageLoaded("s2", false, pageOf("s1", "a", {}))) << "a page of another";
    EXPECT_TRUE(screen.pages.empty());
    EXPECT_TRUE(screen.fileErrors.empty());
    EXPECT_FALSE(screen.status);
}

// Scope and base can be changed while a load is under way. An answer counts only if both still
// match what the screen shows now.
TEST(ReviewLoads, AnAnswerForAnotherScopeOrBaseIsDropped) {
    ReviewScreen screen;
    screen.apply(snapshotOf("s1", {"a"}));
    screen.scope = RepositoryReviewScope::branch;
    screen.selectedBase = "develop";
    EXPECT_FALSE(
        screen.loaded(RepositoryReviewScope::uncommitted, std::nullopt, snapshotOf("s2", {})));
    EXPECT_FALSE(
        screen.loaded(RepositoryReviewScope::branch, std::string("main"), snapshotOf("s2", {})));
    EXPECT_EQ(screen.snapshot->id, "s1");
    // The failure for "main" belongs to a base that is no longer chosen, so it leaves no status;
    // the same failure for "develop" does.
    screen.loadFailed(RepositoryReviewScope::branch, std::string("main"), "late");
    EXPECT_FALSE(screen.status);
    screen.loadFailed(RepositoryReviewScope::branch, std::string("develop"),
                      "studio is not connected");
    ASSERT_TRUE(screen.status);
    // Only the start is compared, because the text goes on with details of the cached snapshot.
    // That snapshot stays on the screen after a failed refresh.
    EXPECT_EQ(screen.status->rfind("Could not refresh changes: studio is not connected. Showing "
                                   "cached snapshot from ",
                                   0),
              0u)
        << *screen.status;
    EXPECT_EQ(screen.snapshot->id, "s1");
    // Without a chosen base the pull request's base is asked for.
    screen.selectedBase.reset();
    screen.prSummary = RepositoryPRSummary{};
    screen.prSummary->base = "release";
    // A base is asked for only in the branch scope; the uncommitted scope gets none even though
    // the pull request has one.
    EXPECT_EQ(screen.requestedBase(RepositoryReviewScope::branch), "release");
    EXPECT_EQ(screen.requestedBase(RepositoryReviewScope::uncommitted), std::nullopt);
}

// The choices come in a fixed order: chosen base, the base compared with, the pull request's base,
// the snapshot's own base, then the remaining available ones. A name already listed is skipped.
TEST(ReviewLoads, TheBasePickerOffersEachBaseOnceInItsOrder) {
    ReviewScreen screen;
    EXPECT_TRUE(screen.baseChoices().empty()) << "nothing to offer without a snapshot";
    EXPECT_EQ(screen.pickerBase(), "");
    RepositoryReviewSnapshot shown = snapshotOf("s1", {"a"});
    shown.scope = RepositoryReviewScope::branch;
    shown.comparisonBase = "main";
    shown.base = "develop";
    shown.availableBases = {"main", "release", "develop"};
    screen.apply(shown);
    screen.selectedBase = "main";
    using Bases = std::vector<std::string>;
    // "main" is both chosen and compared with and "develop" is the snapshot's own base, so only
    // "release" is left to take from the available ones.
    EXPECT_EQ(screen.baseChoices(), (Bases{"main", "develop", "release"}));
    // The pull request's base comes before the snapshot's own.
    screen.selectedBase = "feature";
    screen.prSummary = RepositoryPRSummary{};
    screen.prSummary->base = "release";
    EXPECT_EQ(screen.baseChoices(), (Bases{"feature", "main", "release", "develop"}));
    EXPECT_EQ(screen.pickerBase(), "feature");
    screen.selectedBase.reset();
    // With no chosen base the picker shows the one the snapshot was compared with.
    EXPECT_EQ(screen.pickerBase(), "main");
    screen.snapshot->comparisonBase.reset();
    EXPECT_EQ(screen.pickerBase(), "release") << "the first choice when nothing is compared";
}

// A newer snapshot is held beside the shown one until the user takes it, so the lines being
// commented on do not change underneath the review.
TEST(ReviewLiveUpdates, NewerChangesAreOfferedNeverShownByThemselves) {
    ReviewScreen screen;
    RepositoryReviewSnapshot shown = snapshotOf("aaaaaaaa-1", {"a"});
    screen.apply(shown);
    screen.selectedRange = ReviewLineSelection{"a", 1, 1};
    // Another id with the same fingerprint: a repeated check gives a new snapshot even when the
    // repository has not changed, so ids alone cannot tell whether something is new.
    RepositoryReviewSnapshot same = snapshotOf("bbbbbbbb-2", {"a"});
    RepositoryReviewSnapshot moved = snapshotOf("cccccccc-3", {"a", "b"});
    moved.fingerprint = "fedcba9876543210";
    screen.newerChecked(shown, same);
    EXPECT_FALSE(screen.hasNewerChanges()) << "equal fingerprints are the same changes";
    EXPECT_FALSE(screen.staleReason());
    // Asked while another snapshot was shown: dropped.
    screen.newerChecked(snapshotOf("other", {}), moved);
    EXPECT_FALSE(screen.newerSnapshot);
    screen.newerChecked(shown, moved);
    ASSERT_TRUE(screen.hasNewerChanges());
    EXPECT_EQ(screen.snapshot->id, "aaaaaaaa-1") << "the review in progress stays";
    EXPECT_TRUE(screen.selectedRange);
    EXPECT_EQ(screen.bannerTitle(), "New changes available");
    // Texts show the first eight characters of a snapshot id: "aaaaaaaa-1" becomes "aaaaaaaa".
    EXPECT_EQ(screen.staleReason(), "Newer repository changes were detected after snapshot "
                                    "aaaaaaaa. Confirm that this feedback should stay attached "
                                    "to the older snapshot before sending.");
    EXPECT_NE(screen.bannerText().find(". Refresh opens cccccccc; existing comments keep their "
                                       "original anchors."),
              std::string::npos)
        << screen.bannerText();
    // Choosing to stay changes only the banner. The stale reason remains, so sending still needs a
    // confirmation.
    screen.keepReviewing();
    EXPECT_EQ(screen.bannerTitle(), "Reviewing older changes");
    EXPECT_TRUE(screen.staleReason());
    // A failed check only sets the status. The newer snapshot found before is kept, which is why
    // adopting it works next.
    screen.newerCheckFailed(shown, "timed out");
    EXPECT_EQ(screen.status->rfind("Could not check for new changes: timed out. Showing cached "
                                   "snapshot from ",
                                   0),
              0u);
    // Adopting makes the held snapshot the shown one and drops the selection and the choice to
    // keep reviewing. Nothing is held afterwards, so a second call returns false.
    ASSERT_TRUE(screen.adoptNewer());
    EXPECT_EQ(screen.snapshot->id, "cccccccc-3");
    EXPECT_FALSE(screen.newerSnapshot);
    EXPECT_FALSE(screen.keptStaleSnapshotID);
    EXPECT_FALSE(screen.selectedRange);
    EXPECT_FALSE(screen.adoptNewer());
    // A load of the screen clears what was held.
    screen.newerChecked(*screen.snapshot, shown);
    ASSERT_TRUE(screen.newerSnapshot);
    ASSERT_TRUE(screen.loaded(screen.scope, std::nullopt, same));
    EXPECT_FALSE(screen.newerSnapshot);
}

// The context is a line of text for the agent, while the repository part keeps the same facts as
// separate values.
TEST(ReviewComments, TheContextNamesTheSnapshotFileAndLineRanges) {
    RepositoryReviewSnapshot s = snapshotOf("snap-1", {"a"});
    const RepositoryReviewFile& a = s.files[0];
    struct Case {
        const char* name;
        std::vector<RepositoryReviewLine> lines;
        std::optional<std::string> head, base;
        std::string context;
    };
    const std::string start = "Repository change - snapshot snap-1 - a.txt - layer unstaged";
    // In the second case the old side has only 9, which is written as a single number, and the new
    // side runs from 9 to 10. A side without numbers is left out, as in the first case, and so are
    // HEAD and base when the snapshot lacks them.
    for (const Case& c : std::vector<Case>{
             {"added only",
              {line(0, "added", {}, 4), line(1, "added", {}, 5)},
              {},
              {},
              start + " - new 4-5"},
             {"one old number",
              {line(0, "removed", 9, {}), line(1, "added", {}, 9), line(2, "added", {}, 10)},
              std::string("abc123"),
              std::string("main"),
              start + " - old 9 - new 9-10 - HEAD abc123 - base main"},
             {"context", {line(0, "context", 3, 4)}, {}, {}, start + " - old 3 - new 4"},
         }) {
        SCOPED_TRACE(c.name);
        // Only these two fields change between the cases. The file list is left alone, so the
        // reference to its first file stays valid.
        s.head = c.head;
        s.comparisonBase = c.base;
        ReviewComment comment = ReviewScreen::comment(c.lines, s, a, "C1");
        EXPECT_EQ(comment.context, c.context);
        EXPECT_EQ(comment.text, "");
        ASSERT_TRUE(comment.repository);
        EXPECT_EQ(*comment.repository,
                  (ReviewRepositoryContext{"snap-1", s.fingerprint, s.scope, c.base, c.head}));
    }
    // The quote joins the line texts with newlines and has none at the end.
    EXPECT_EQ(ReviewScreen::comment(
                  {line(0, "added", {}, 1, "one"), line(1, "added", {}, 2, "two")}, s, a, "C")
                  .quote,
              "one\ntwo");
}

// A saved draft is resumed only if it has the same target and was not submitted. Otherwise a new
// one is started, and what it takes over depends on why.
TEST(ReviewComments, TheDraftASelectionGoesInto) {
    const ReviewTarget target{"3", "sess", "claude"};
    int counter = 0;
    auto newID = [&] { return "N" + std::to_string(++counter); };
    // The saved draft has a comment and an attachment, so each case shows which of them is carried
    // over.
    auto saved = [&](ReviewTarget t, std::optional<std::string> state) {
        ReviewFeedbackDraft d;
        d.id = "OLD";
        d.machine = "studio";
        d.target = std::move(t);
        d.comments = {ReviewComment{"c0", "ctx", "q", "earlier", std::nullopt}};
        d.attachments = {ReviewFeedbackAttachment{"shot.png", "png"}};
        d.state = std::move(state);
        d.allowsStaleRepositoryContext = true;
        return d;
    };
    struct Case {
        const char* name;
        std::optional<ReviewFeedbackDraft> saved;
        std::string id;
        std::size_t comments;
        bool attachments;
    };
    // A different agent or an earlier submission gives a new id and keeps the comment but not the
    // attachment. After an uncertain delivery the comment is dropped too, since the agent may
    // already have it. That state is recognised whatever its letter case, as "DELIVERY UNKNOWN"
    // shows.
    for (const Case& c : std::vector<Case>{
             {"none saved", std::nullopt, "N1", 0, false},
             {"resumed", saved(target, std::nullopt), "OLD", 1, true},
             {"another agent in the session", saved({"3", "sess", "codex"}, std::nullopt), "N1", 1,
              false},
             {"sent before", saved(target, std::string("queued")), "N1", 1, false},
             {"uncertain delivery", saved(target, std::string("failed: DELIVERY UNKNOWN. Check")),
              "N1", 0, false},
         }) {
        SCOPED_TRACE(c.name);
        // Starts the ids over, so a new draft is "N1" in every case.
        counter = 0;
        ReviewFeedbackDraft d = ReviewScreen::draftForComment(c.saved, "studio", target, newID);
        EXPECT_EQ(d.id, c.id);
        EXPECT_EQ(d.target, target);
        EXPECT_EQ(d.comments.size(), c.comments);
        EXPECT_EQ(!d.attachments.empty(), c.attachments);
        EXPECT_FALSE(d.state);
    }
}

// Goes through the whole path: the selected range picks lines from the loaded page, these become a
// comment, and the draft is kept on the screen and in the store.
TEST(ReviewComments, CommentingFilesTheSelectedLinesIntoTheStoredDraft) {
    MemoryDefaults defaults;
    ReviewDraftStore store(defaults);
    ReviewScreen screen;
    screen.apply(snapshotOf("s1", {"a", "b"}));
    int counter = 0;
    // Draft and comment ids come from the same counter. The first stored draft is "ID1", so the
    // refused attempts before it used none up.
    auto newID = [&] { return "ID" + std::to_string(++counter); };
    // Nothing to comment on: no page, a selection in another file, lines no longer loaded.
    screen.selectedRange = ReviewLineSelection{"a", 0, 1};
    EXPECT_FALSE(screen.commentOnSelection("studio", std::nullopt, store, newID));
    screen.pages["a"] = pageOf("s1", "a",
                               {line(0, "added", {}, 1, "one"), line(1, "added", {}, 2, "two"),
                                line(2, "context", 1, 3, "three")});
    // File "a" is still the shown one with its page loaded, but the selection names "b".
    screen.selectedRange = ReviewLineSelection{"b", 0, 1};
    EXPECT_FALSE(screen.commentOnSelection("studio", std::nullopt, store, newID));
    screen.selectedRange = ReviewLineSelection{"a", 8, 9};
    EXPECT_FALSE(screen.commentOnSelection("studio", std::nullopt, store, newID));
    EXPECT_FALSE(screen.feedbackDraft);
    // A refused attempt leaves no trace in the store either, so no empty draft can turn up later.
    EXPECT_TRUE(defaults.values.empty());

    // Selected from the bottom up, yet the quote below comes out in line order.
    screen.selectedRange = ReviewLineSelection{"a", 1, 0};
    ASSERT_TRUE(screen.commentOnSelection("studio", std::nullopt, store, newID));
    ASSERT_TRUE(screen.feedbackDraft);
    // Neither the caller nor the snapshot names an agent here, so the target falls back to the
    // plain word "agent".
    EXPECT_EQ(screen.feedbackDraft->target, (ReviewTarget{"3", "sess", "agent"}));
    ASSERT_EQ(screen.feedbackDraft->comments.size(), 1u);
    EXPECT_EQ(screen.feedbackDraft->comments[0].quote, "one\ntwo");
    EXPECT_EQ(store.load("studio", "3", "sess"), screen.feedbackDraft);
    // The next comment resumes the same draft.
    screen.snapshotAgent = "agent";
    screen.selectedRange = ReviewLineSelection{"a", 2, 2};
    ASSERT_TRUE(screen.commentOnSelection("studio", std::string("claude"), store, newID));
    EXPECT_EQ(screen.feedbackDraft->id, "ID1");
    EXPECT_EQ(screen.feedbackDraft->comments.size(), 2u);
}

// The store keeps drafts by id, with one key for each machine, pane and session that leads to the
// current draft.
TEST(ReviewDraftStore, KeysSessionsAndIdentifiers) {
    MemoryDefaults defaults;
    ReviewDraftStore store(defaults);
    // Each part is encoded on its own, so a colon inside a machine or pane name cannot be mistaken
    // for the separator.
    EXPECT_EQ(store.activeKey("studio", "3", "abc"),
              "review.feedback.draft:active:c3R1ZGlv:Mw:YWJj");
    // Plain base64 of these four bytes is "+/86Lw=="; plus and slash become minus and underscore,
    // and the padding is dropped.
    EXPECT_EQ(ReviewDraftStore::keyComponent("\xfb\xff:/"), "-_86Lw") << "URL-safe, no padding";

    ReviewFeedbackDraft first;
    first.id = "D1";
    first.machine = "studio";
    first.target = ReviewTarget{"3", "abc", "claude"};
    // Saving also makes the draft the current one for its session, which update below does not do.
    store.save(first);
    EXPECT_EQ(store.load("studio", "3", "abc"), first);
    EXPECT_EQ(store.load("studio", "3", "other"), std::nullopt);

    // A newer draft takes the session over while the first is still being submitted; updating
    // the first leaves the newer one current.
    ReviewFeedbackDraft second = first;
    second.id = "D2";
    store.save(second);
    first.state = "held";
    // The late result for "D1" is stored under its own id and must not bring the old draft back in
    // front of the user.
    store.update(first);
    EXPECT_EQ(store.load("studio", "3", "abc")->id, "D2");
    second.state = "sending";
    store.update(second);
    EXPECT_EQ(store.load("studio", "3", "abc")->state, "sending");

    // Once the current draft is removed the session has none; the lookup does not fall back to
    // "D1".
    store.remove("D2");
    EXPECT_EQ(store.load("studio", "3", "abc"), std::nullopt);
    store.remove("D1");
    EXPECT_TRUE(defaults.values.empty()) << "nothing is left once every draft is confirmed";

    // A value that does not read counts as no draft.
    defaults.values["review.feedback.draft"] =
        JSON(JSON::Object{{store.activeKey("studio", "3", "abc"), JSON("garbage")}});
    // The damaged entry sits under the very key the lookup uses, and the result is still an empty
    // one instead of an error.
    EXPECT_EQ(store.load("studio", "3", "abc"), std::nullopt);
}

} // namespace reviewscreen
