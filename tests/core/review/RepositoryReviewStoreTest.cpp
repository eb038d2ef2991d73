// Review snapshots of real git worktrees made in temporary folders: layers, identifiers,
// reuse while nothing changes, pages of lines, bases, and the store's limits.

#include "core/review/RepositoryReviewStore.hpp"
#include "core/review/WorktreeFile.hpp"

#include <gtest/gtest.h>

#include "ReviewRepo.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

using namespace tolvan;

namespace reviewstoretest {

// Every test gets a fixture of its own, so repositories and changes do not carry over from one
// test to the next.
class ReviewRepository : public ::testing::Test {
protected:
    void git(const std::vector<std::string>& arguments) { repo_.git(arguments); }
    void write(const std::string& path, const std::string& content) { repo_.write(path, content); }
    // Fixes the other arguments, so two calls that agree in pane, scope and base are the same
    // request to the store. Tests vary one of the three to see whether it counts.
    RepositoryReviewSnapshot take(RepositoryReviewStore& store, const std::string& pane = "w1:p1",
                                  RepositoryReviewScope scope = RepositoryReviewScope::uncommitted,
                                  const std::optional<std::string>& base = std::nullopt) {
        return store.snapshot("box", pane, "s1", root_, scope, base);
    }
    // Gives the message of what was thrown, or "no error", so a test can compare success and
    // failure as plain text. Something thrown that is not a std::exception passes through.
    static std::string errorOf(const std::function<void()>& work) {
        try {
            work();
            return "no error";
        } catch (const std::exception& error) {
            return error.what();
        }
    }
    /// "layer status path [old] +a -d" of each file.
    static std::vector<std::string> rows(const RepositoryReviewSnapshot& snapshot) {
        std::vector<std::string> out;
        for (const RepositoryReviewFile& file : snapshot.files)
            out.push_back(file.layer + " " + file.status + " " + file.path +
                          (file.oldPath ? " <" + *file.oldPath : "") + " +" +
                          std::to_string(file.additions) + " -" + std::to_string(file.deletions) +
                          (file.isBinary ? " binary" : ""));
        return out;
    }
    /// The texts of every line of a file.
    static std::vector<std::string> texts(RepositoryReviewStore& store,
                                          const RepositoryReviewSnapshot& snapshot,
                                          const RepositoryReviewFile& file) {
        // Each text is led by the first letter of its kind: a for added, c for context, r for
        // removed. An added line "four" reads "afour".
        std::vector<std::string> out;
        for (const RepositoryReviewLine& line : store.lines(snapshot.id, file.id))
            out.push_back(line.kind.substr(0, 1) + line.text);
        return out;
    }

    reviewrepo::Repo repo_;
    // Initialised from repo_, so it has to be declared after it.
    std::string root_ = repo_.root();
};

} // namespace reviewstoretest

using reviewstoretest::ReviewRepository;

TEST_F(ReviewRepository, SnapshotListsEveryLayerOnce) {
    write("a.txt", "one\ntwo\nthree\n");
    write("old.txt", "keep me\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    write("a.txt", "one\nTWO\nthree\n");
    git({"add", "a.txt"});
    // The same file is changed twice: the index holds TWO, the work tree also has four. It must be
    // listed in both layers, each with its own counts, +1 -1 and +1 -0.
    write("a.txt", "one\nTWO\nthree\nfour\n");
    // git mv records the rename in the index, so it shows in the staged layer and leaves nothing
    // unstaged.
    git({"mv", "old.txt", "new.txt"});
    write("notes.md", "first\nsecond\n");
    // The length is given because the text holds a NUL, at which a plain literal would end. That
    // NUL is what makes the file binary.
    write("blob.bin", std::string("a\0b", 3));

    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
    // The layers come in the order staged, unstaged, untracked, with paths sorted inside each. The
    // tests below rely on it when they pick files by index.
    EXPECT_EQ(rows(snapshot), (std::vector<std::string>{
                                  "staged modified a.txt +1 -1",
                                  "staged renamed new.txt <old.txt +0 -0",
                                  "unstaged modified a.txt +1 -0",
                                  "untracked added blob.bin +0 -0 binary",
                                  "untracked added notes.md +2 -0",
                              }));
    EXPECT_EQ(snapshot.branch, "main");
    ASSERT_TRUE(snapshot.head);
    EXPECT_EQ(snapshot.head->size(), 40u);
    EXPECT_EQ(snapshot.id.size(), 36u);
    // Entries 0 and 2 are both a.txt; the layer is part of the identifier, so each can be paged by
    // itself.
    EXPECT_NE(snapshot.files[0].id, snapshot.files[2].id);
    EXPECT_EQ(snapshot.availableBases, std::vector<std::string>{"main"});
    // The uncommitted scope compares with nothing but HEAD and the index, so no base is set
    // although main is offered as one.
    EXPECT_FALSE(snapshot.base);

    // Nothing changed: the same snapshot. Another pane, or a changed untracked file: a new one.
    EXPECT_EQ(take(store), snapshot);
    EXPECT_NE(take(store, "w1:p2").id, snapshot.id);
    write("notes.md", "first\nchanged\n");
    RepositoryReviewSnapshot changed = take(store);
    EXPECT_NE(changed.id, snapshot.id);
    // The set of files and their counts are the same as before, so the fingerprint must cover the
    // content of untracked files.
    EXPECT_NE(changed.fingerprint, snapshot.fingerprint);

    // Untracked lines are ready-made; tracked ones come from the patch.
    RepositoryReviewPage notes = store.file(changed.id, changed.files[4].id, 0, 200);
    ASSERT_EQ(notes.lines.size(), 2u);
    // The fields are the line's id, its old number, its new number, its kind and its text. An
    // added line has no old number.
    EXPECT_EQ(notes.lines[1], (RepositoryReviewLine{2, std::nullopt, 2, "added", "changed"}));
    RepositoryReviewPage unstaged = store.file(changed.id, changed.files[2].id, 0, 200);
    ASSERT_FALSE(unstaged.lines.empty());
    // The context lines one, TWO and three take the ids 1 to 3, so the added line is number 4 both
    // as id and in the new file.
    EXPECT_EQ(unstaged.lines.back(), (RepositoryReviewLine{4, std::nullopt, 4, "added", "four"}));
    // A binary file gives an empty page, not an error.
    EXPECT_TRUE(store.file(changed.id, changed.files[3].id, 0, 200).lines.empty());
}

TEST_F(ReviewRepository, ARepeatedRequestReadsOnlyTheStateStamp) {
    // The cache is keyed on the stamp: answering a repeated request reads neither layer's patch,
    // and a change only the index shows (the work tree's text already staged) is a new snapshot.
    write("a.txt", "one\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    write("a.txt", "two\n");
    // Guards the counter in case the store runs git from more than one thread.
    std::mutex lock;
    int diffs = 0;
    auto runner = [&](const std::string& root, const std::vector<std::string>& arguments,
                      double timeout) {
        // Passes every command on to the real git and counts the diffs, the reads a repeated
        // request must do without.
        if (!arguments.empty() && arguments[0] == "diff") {
            std::lock_guard guard(lock);
            ++diffs;
        }
        return RepositoryReviewStore::defaultGit(root, arguments, timeout);
    };
    RepositoryReviewStore store(
        900, 20, [] { return std::chrono::system_clock::now(); }, runner);
    RepositoryReviewSnapshot first = take(store);
    // The test keeps the number it found instead of expecting a fixed one, so it does not depend
    // on how many diffs a first reading takes.
    const int afterFirst = diffs;
    EXPECT_GT(afterFirst, 0);
    EXPECT_EQ(take(store), first);
    EXPECT_EQ(diffs, afterFirst);

    // Staging leaves the bytes in the work tree as they are; the change just moves from the
    // unstaged to the staged layer. A stamp that ignored the index would miss it.
    git({"add", "a.txt"});
    RepositoryReviewSnapshot staged = take(store);
    EXPECT_NE(staged.id, first.id);
    EXPECT_EQ(rows(staged), std::vector<std::string>{"staged modified a.txt +1 -1"});
}

TEST_F(ReviewRepository, BranchScopeComparesWithTheMergeBase) {
    write("a.txt", "base\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "base"});
    // From here main stays at the first commit, which is therefore the merge base; b.txt exists on
    // feature alone.
    git({"checkout", "-q", "-b", "feature"});
    write("b.txt", "feature work\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "work"});

    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot branch = take(store, "p", RepositoryReviewScope::branch);
    // No base was asked for, so the store chose main from its defaults.
    EXPECT_EQ(branch.comparisonBase, "main");
    EXPECT_TRUE(branch.base);
    EXPECT_EQ(rows(branch), std::vector<std::string>{"branch added b.txt +1 -0"});
    // Everything is committed, so this scope is empty. It uses the same pane as the branch
    // snapshot, which shows that the scope is part of the cache key.
    EXPECT_TRUE(rows(take(store, "p", RepositoryReviewScope::uncommitted)).empty());

    // A base that was asked for and cannot be resolved is an error; the store does not quietly
    // fall back to a default.
    EXPECT_EQ(errorOf([&] { take(store, "p", RepositoryReviewScope::branch, "nope"); }),
              "Review base nope is not a local commit that can be compared with HEAD.");
    // An empty requested base is a key of its own but compares with the defaults.
    RepositoryReviewSnapshot empty = take(store, "p", RepositoryReviewScope::branch, "");
    EXPECT_NE(empty.id, branch.id);
    EXPECT_EQ(empty.comparisonBase, "main");
}

TEST_F(ReviewRepository, RepositoriesWithoutCommitsAndFoldersOutsideAny) {
    write("first.txt", "x\n");
    RepositoryReviewStore store(900, 20);
    // The same unknown base as in the test before, but here it raises no error: without a commit
    // there is no HEAD to compare it with, and the snapshot holds just the untracked file.
    RepositoryReviewSnapshot unborn = take(store, "p", RepositoryReviewScope::branch, "nope");
    EXPECT_FALSE(unborn.head);
    EXPECT_FALSE(unborn.base);
    EXPECT_EQ(rows(unborn), std::vector<std::string>{"untracked added first.txt +1 -0"});

    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the message begins with the text. What follows is git's own wording, which is left open.
    EXPECT_EQ(errorOf([&] {
                  RepositoryReviewStore::defaultGit(root_, {"rev-parse", "--verify", "HEAD"}, 15);
              }).rfind("git rev-parse --verify HEAD failed with exit 128: ", 0),
              0u);
    EXPECT_EQ(errorOf([&] {
                  store.snapshot("box", "p", "s", "/", RepositoryReviewScope::uncommitted,
                                 std::nullopt);
              }),
              "No Git worktree owns /.");
}

TEST_F(ReviewRepository, PagesCutTheLinesOfAFile) {
    // 450 lines make two full pages of 200 and a last one of 50.
    std::string many;
    for (int i = 1; i <= 450; ++i)
        many += "line " + std::to_string(i) + "\n";
    write("many.txt", many);
    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
    std::string file = snapshot.files.at(0).id;

    RepositoryReviewPage first = store.file(snapshot.id, file, 0, 200);
    EXPECT_EQ(first.lines.size(), 200u);
    // Offsets count from 0 and line ids from 1, so the line at offset 400 has the id 401.
    EXPECT_EQ(first.lines.front().id, 1);
    // The next offset is where the following page starts. It is missing once offset and page size
    // reach the end, as with 400 + 50 below.
    EXPECT_EQ(first.nextOffset, 200);
    RepositoryReviewPage last = store.file(snapshot.id, file, 400, 200);
    EXPECT_EQ(last.lines.size(), 50u);
    EXPECT_EQ(last.lines.back().text, "line 450");
    EXPECT_FALSE(last.nextOffset);
    // An offset beyond the end is an empty page, not an error.
    EXPECT_TRUE(store.file(snapshot.id, file, 9999, 10).lines.empty());
    // The limit is an upper bound and may be the largest integer; the page is still cut to the
    // lines there are.
    EXPECT_EQ(store.file(snapshot.id, file, 0, INT64_MAX).lines.size(), 450u);

    // The snapshot "never" does not exist either, yet the complaint is about the numbers: offset
    // and limit are checked first, then the snapshot, then the file.
    EXPECT_EQ(errorOf([&] { store.file("never", file, -1, 10); }),
              "Invalid review page offset -1, limit 10.");
    EXPECT_EQ(errorOf([&] { store.file("never", file, 0, 0); }),
              "Invalid review page offset 0, limit 0.");
    EXPECT_EQ(errorOf([&] { store.file("never", file, 0, 10); }),
              "Review snapshot never is no longer available.");
    EXPECT_EQ(errorOf([&] { store.file(snapshot.id, "nofile", 0, 10); }),
              "Review file nofile is not in the snapshot.");
}

TEST_F(ReviewRepository, SnapshotsExpireAndTheOldestGoesFirst) {
    write("a.txt", "x\n");
    Date now = std::chrono::system_clock::now();
    // A maximum of 0 still keeps the newest snapshot, otherwise no caller could page what was just
    // taken. The clock reads the test's variable, so adding to it ages the store.
    RepositoryReviewStore store(900, 0, [&] { return now; });
    RepositoryReviewSnapshot first = take(store, "p1");
    RepositoryReviewSnapshot second = take(store, "p2");
    // At most one snapshot: the second pushed the first out, even though it was just used.
    EXPECT_EQ(errorOf([&] { store.get(first.id); }),
              "Review snapshot " + first.id + " is no longer available.");
    // One second short of the 900 the store was given, so the snapshot is still there.
    now += std::chrono::seconds(899);
    EXPECT_EQ(store.get(second.id), second);
    // Now 1799 seconds after it was taken and 900 after its last use, so it has expired whichever
    // of the two is counted.
    now += std::chrono::seconds(900);
    EXPECT_EQ(errorOf([&] { store.get(second.id); }),
              "Review snapshot " + second.id + " is no longer available.");
}

TEST(ReviewPatches, UnifiedDiffLinesAndHunkHeaders) {
    std::string patch =
        "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n"
        "@@ -3,2 +3,3 @@ context\n same\n-gone\n+new one\n\\ No newline at end of file\n"
        "+new two\n";
    std::vector<RepositoryReviewLine> lines = RepositoryReviewStore::parseUnifiedDiff(patch);
    EXPECT_EQ(lines, (std::vector<RepositoryReviewLine>{
                         {1, 3, 3, "context", "same"},
                         {2, 4, std::nullopt, "removed", "gone"},
                         {3, std::nullopt, 4, "added", "new one"},
                         {4, std::nullopt, 5, "added", "new two"},
                     }));
    // Additions first, then deletions. The --- and +++ lines name the files and are not counted,
    // or this would be 3 and 2.
    EXPECT_EQ(RepositoryReviewStore::patchChangeCounts(patch),
              std::make_pair(std::int64_t{2}, std::int64_t{1}));
    EXPECT_TRUE(RepositoryReviewStore::parseUnifiedDiff(
                    "diff --git a/b b/b\nBinary files a/b and b/b differ\n")
                    .empty());

    using Starts = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    // A start of 0 means that side has no lines, as for a new or a deleted file, and is given as
    // no number.
    EXPECT_EQ(RepositoryReviewStore::parseHunkHeader("@@ -0,0 +1,3 @@"), Starts(std::nullopt, 1));
    EXPECT_EQ(RepositoryReviewStore::parseHunkHeader("@@ -1,3 +0,0 @@"), Starts(1, std::nullopt));
    // Each side is read by itself: one that cannot be read leaves the other intact.
    EXPECT_EQ(RepositoryReviewStore::parseHunkHeader("@@ -x +7 @@"), Starts(std::nullopt, 7));
    EXPECT_EQ(RepositoryReviewStore::parseHunkHeader("@@"), Starts(std::nullopt, std::nullopt));
    // Whatever stands before the first "diff --git" line is dropped. The line break between two
    // patches belongs to neither, while the last patch keeps its own ending.
    EXPECT_EQ(RepositoryReviewStore::splitFilePatches("junk\ndiff --git a b\n+x\ndiff --git c d\n"),
              (std::vector<std::string>{"diff --git a b\n+x", "diff --git c d\n"}));
    EXPECT_EQ(reviewHash(""), "cbf29ce484222325");

    // A raw listing, then the patch the same run wrote; a listing cut short ends the entries.
    using Entry = RepositoryReviewStore::ChangedEntry;
    // The fields end with NUL, so the length must be given and must be corrected when the text is
    // edited. An empty field, the second of two NULs in a row, ends the listing.
    std::string raw(":100644 100644 aaa bbb M\0a b.txt\0:100644 100644 ccc ccc R086\0old\0new\0"
                    ":000000 100644 000 ddd X\0odd\0\0diff --git a/a b/a\n",
                    118);
    auto [entries, rest] = RepositoryReviewStore::parseRawListing(raw);
    // A rename carries two paths, old then new, and the entry puts the new one first. The
    // similarity after the R is dropped, and a status letter without a word of its own is kept in
    // lower case, as X becomes x. A space in a path does not split it.
    EXPECT_EQ(entries, (std::vector<Entry>{{"a b.txt", std::nullopt, "modified"},
                                           {"new", "old", "renamed"},
                                           {"odd", std::nullopt, "x"}}));
    EXPECT_EQ(rest, "diff --git a/a b/a\n");
    // A copy needs two paths and the text ends after one. That entry is left out whole, while the
    // complete one before it is kept.
    std::string cut(":100644 100644 aaa bbb M\0a\0:100644 100644 ccc ccc C100\0only\0", 60);
    EXPECT_EQ(RepositoryReviewStore::parseRawListing(cut).first,
              (std::vector<Entry>{{"a", std::nullopt, "modified"}}));
}

TEST_F(ReviewRepository, BinaryAndOtherEncodingsAreShownAsBinary) {
    // The byte e9 is é in Latin-1, but followed by a line break it is not valid UTF-8. There is no
    // NUL in the file, so git itself treats it as text.
    write("latin1.txt", "caf\xe9\n");
    write("blob.bin", std::string("\0\1\2", 3));
    write("plain.txt", "plain\n");
    // Five lines, so that the file with a sixth added still resembles the old one enough for git
    // to call it a rename.
    write("moved.txt", "one\ntwo\nthree\nfour\nfive\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    write("latin1.txt", "caf\xe9 au lait\n");
    write("blob.bin", std::string("\0\1\3", 3));
    // A text line that merely mentions git's binary marker is still text.
    write("plain.txt", "plain\nBinary files a/x and b/y differ\nGIT binary patch\n");
    git({"mv", "moved.txt", "renamed.txt"});
    write("renamed.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
    git({"add", "renamed.txt"});
    write("other.txt", "na\xefve\n");

    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
    // latin1.txt keeps the counts of git's text patch and is marked binary because its lines
    // cannot be shown. blob.bin has no line counts at all, and other.txt, being untracked, never
    // had a patch to count.
    EXPECT_EQ(rows(snapshot), (std::vector<std::string>{
                                  "staged renamed renamed.txt <moved.txt +1 -0",
                                  "unstaged modified blob.bin +0 -0 binary",
                                  "unstaged modified latin1.txt +1 -1 binary",
                                  "unstaged modified plain.txt +2 -0",
                                  "untracked added other.txt +0 -0 binary",
                              }));
    for (const RepositoryReviewFile& file : snapshot.files) {
        if (file.isBinary) {
            EXPECT_TRUE(store.lines(snapshot.id, file.id).empty()) << file.path;
        }
    }
    // Inside a patch these lines start with a plus sign, which is what tells them from git's own
    // notice at the start of a line.
    EXPECT_EQ(texts(store, snapshot, snapshot.files[3]),
              (std::vector<std::string>{"cplain", "aBinary files a/x and b/y differ",
                                        "aGIT binary patch"}));
    EXPECT_EQ(texts(store, snapshot, snapshot.files[0]).back(), "asix");
    // The identifier covers the old path of a rename.
    EXPECT_EQ(snapshot.files[0].id, reviewHash(std::string("staged\0moved.txt\0renamed.txt", 28)));
}

TEST_F(ReviewRepository, PathsThatAreNotUTF8AreWrittenAsValidText) {
    write("a.txt", "x\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    // On Linux a file name is a string of bytes, so a lone e9 is allowed though it is not UTF-8.
    write("caf\xe9.txt", "text\n");
    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
    ASSERT_EQ(snapshot.files.size(), 1u);
    // The identifier is made from the raw bytes of the path. The two NULs in a row enclose the
    // empty place of the old path, which keeps the layout the same with and without a rename: 9 +
    // 1 + 1 + 8 = 19 bytes.
    EXPECT_EQ(snapshot.files[0].id, reviewHash(std::string("untracked\0\0caf\xe9.txt", 19)));
    EXPECT_EQ(texts(store, snapshot, snapshot.files[0]), std::vector<std::string>{"atext"});
    // JSON has to be valid text, so encoding replaces the stray byte with U+FFFD, written ef bf bd
    // in UTF-8. The path changes on the way and can no longer open the file; the identifier,
    // computed before, still finds it.
    RepositoryReviewSnapshot decoded =
        RepositoryReviewSnapshot::decode(JSON::parse(snapshot.encode().serialized()));
    EXPECT_EQ(decoded.files[0].path, "caf\xef\xbf\xbd.txt");
}

TEST_F(ReviewRepository, LinkedWorktreesAndDetachedHeads) {
    write("a.txt", "base\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "base"});
    std::string linked = repo_.beside("linked");
    git({"worktree", "add", "-q", "-b", "side", linked});
    // Edited but not committed, so side stays at the same commit as main and has no branch layer
    // of its own.
    std::ofstream(linked + "/a.txt") << "base\nside\n";
    std::filesystem::create_directories(linked + "/deep/er");

    RepositoryReviewStore store(900, 20);
    // Asked from a folder deep inside the linked worktree: its own root, branch and changes.
    RepositoryReviewSnapshot side = store.snapshot("box", "p", "s", linked + "/deep/er",
                                                   RepositoryReviewScope::branch, std::nullopt);
    // The root is the top of the linked worktree, neither the folder asked from nor the main
    // repository.
    EXPECT_EQ(side.root, linked);
    EXPECT_EQ(side.branch, "side");
    EXPECT_EQ(side.comparisonBase, "main");
    // The branch scope lists uncommitted changes too, next to what the branch has committed.
    EXPECT_EQ(rows(side), std::vector<std::string>{"unstaged modified a.txt +1 -0"});
    EXPECT_TRUE(rows(take(store)).empty()) << "the main worktree has no change";

    git({"checkout", "-q", "--detach"});
    RepositoryReviewSnapshot detached = take(store, "p", RepositoryReviewScope::branch);
    // With no branch checked out the name reads HEAD, as git itself prints it, and the commit is
    // still known.
    EXPECT_EQ(detached.branch, "HEAD");
    EXPECT_TRUE(detached.head);
    // Detached at main's commit: the merge base with main is HEAD itself, so no branch layer.
    EXPECT_EQ(detached.comparisonBase, "main");
    EXPECT_TRUE(detached.files.empty());
}

TEST_F(ReviewRepository, UntrackedFilesAreReadWithoutLeavingTheWorktree) {
    write("a.txt", "x\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    std::string secret = repo_.beside("secret.txt");
    std::ofstream(secret) << "the secret\n";
    // Both links point out of the worktree, one at a file and one at a folder. The second makes a
    // path such as outside/secret.txt look as if it were inside.
    std::filesystem::create_symlink(secret, root_ + "/link.txt");
    std::filesystem::create_directory_symlink(repo_.beside(""), root_ + "/outside");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // careless read would hang the test.
    ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0600), 0);
    // A repository of its own inside the worktree: git lists its folder, never its files.
    std::filesystem::create_directories(root_ + "/vendor/lib");
    reviewrepo::git(root_ + "/vendor/lib", {"init", "-q"});
    write("vendor/lib/code.c", "int x;\n");

    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
    // git lists links (not what they point at) and no pipe; the link shows its target, as
    // git would store it, and never the file it points to.
    ASSERT_EQ(rows(snapshot), (std::vector<std::string>{
                                  "untracked added link.txt +1 -0", "untracked added outside +1 -0",
                                  "untracked added vendor/lib/ +0 -0 binary"}));
    // The one line of the link is its target path. The text "the secret" must not appear.
    EXPECT_EQ(texts(store, snapshot, snapshot.files[0]), std::vector<std::string>{"a" + secret});

    // Paths that climb up or start at the root are refused for their form, as an invalid argument.
    // The path through the linked folder looks harmless and fails later, when the system is asked
    // to open it, hence the other exception.
    EXPECT_THROW(WorktreeFile::read(root_, "../secret.txt", 100), std::invalid_argument);
    EXPECT_THROW(WorktreeFile::read(root_, "/etc/passwd", 100), std::invalid_argument);
    EXPECT_THROW(WorktreeFile::read(root_, "outside/secret.txt", 100), std::system_error);
    // A pipe is no error: the result says that it is not whole and carries no bytes, and the call
    // returns at once.
    WorktreeFile pipe = WorktreeFile::read(root_, "pipe", 100);
    EXPECT_FALSE(pipe.whole);
    EXPECT_TRUE(pipe.bytes.empty());
}

TEST_F(ReviewRepository, LargeFilesAndLongLinesStayBounded) {
    write("a.txt", "x\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    // One byte over the limit, and without a line break, so the file is a single line.
    std::string big(RepositoryReviewStore::maximumFileBytes + 1, 'a');
    write("big.txt", big);
    std::string longLine(600 * 1024, 'b');
    write("long.txt", longLine + "\n" + longLine + "\n" + longLine + "\n");

    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
    // The untracked file over the limit is shown as binary without counts, though it is plain
    // text. long.txt has far longer lines than usual but fits and is counted.
    ASSERT_EQ(rows(snapshot), (std::vector<std::string>{"untracked added big.txt +0 -0 binary",
                                                        "untracked added long.txt +3 -0"}));
    // Pages end at the byte budget: one 600 KiB line each, then the rest.
    RepositoryReviewPage first = store.file(snapshot.id, snapshot.files[1].id, 0, 200);
    // 200 lines were asked for, but a second one would bring the page to 1200 KiB, so it ends
    // after the first and names the offset to go on from.
    EXPECT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(first.nextOffset, 1);
    RepositoryReviewPage last = store.file(snapshot.id, snapshot.files[1].id, 2, 200);
    EXPECT_EQ(last.lines.size(), 1u);
    EXPECT_FALSE(last.nextOffset);

    // A large file is fingerprinted by its size, change time and inode, so a change is seen.
    big.back() = 'z';
    // The size stays the same, so the change has to show in the change time. The pause makes sure
    // the second write gets a later one even where the clock behind file times ticks coarsely.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write("big.txt", big);
    EXPECT_NE(take(store).fingerprint, snapshot.fingerprint);

    // A large tracked change keeps its counts but is not paged as text.
    git({"add", "big.txt"});
    // The file is committed as one line, which is the single deletion counted below.
    git({"commit", "-q", "-m", "big"});
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += "line\n";
    write("big.txt", many);
    RepositoryReviewSnapshot changed = take(store);
    // 200000 lines of 5 bytes are a million bytes of new text. The counts are still exact, and the
    // binary mark is what keeps the patch from being paged.
    ASSERT_EQ(rows(changed)[0], "unstaged modified big.txt +200000 -1 binary");
}

TEST_F(ReviewRepository, RequestedBasesAreNeverOptionsAndGitRunsEndOnTime) {
    write("a.txt", "x\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    RepositoryReviewStore store(900, 20);
    std::string target = repo_.beside("written");
    // Passed on as it is, this base would be an option that makes git diff write to a file. It
    // must be treated as a name that does not resolve, and the check after it proves that nothing
    // was written.
    EXPECT_EQ(
        errorOf([&] { take(store, "p", RepositoryReviewScope::branch, "--output=" + target); }),
        "Review base --output=" + target +
            " is not a local commit that can be compared with HEAD.");
    EXPECT_FALSE(std::filesystem::exists(target));

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        errorOf([&] {
            // The alias makes git start a shell that sleeps for 5 seconds against a timeout of
            // 0.3. Exit -1 stands for a run that was ended, since no real exit code exists.
            RepositoryReviewStore::defaultGit(root_, {"-c", "alias.nap=!sleep 5", "nap"}, 0.3);
        }),
        "git -c alias.nap=!sleep 5 nap failed with exit -1: timed out");
    // Less than the 5 seconds of sleep, so the call cannot have simply waited for the command to
    // finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(ReviewRepository, ChangesWhileReadingAreNeverMixedIntoOneSnapshot) {
    // Each change is made while a snapshot is read, right after git wrote both layers' diffs:
    // the snapshot must show the state after it, as a fresh store reads it; a repository that
    // moves on every reading is refused.
    struct Case {
        const char* name;
        // The number counts the changes made so far, starting at 1, and lets every change differ
        // from the one before.
        std::function<void(reviewrepo::Repo&, int)> change;
    };
    const std::vector<Case> cases{
        {"an unstaged file edited again, same size",
         [](reviewrepo::Repo& repo, int n) {
             // One digit in place of another, from "dirty 0" to "dirty 1", keeps the size, so a
             // stamp built on sizes alone would miss it.
             repo.write("dirty.txt", "dirty " + std::to_string(n % 10) + "\n");
         }},
        {"a clean file edited",
         [](reviewrepo::Repo& repo, int n) {
             repo.write("clean.txt", "clean\n" + std::to_string(n) + "\n");
         }},
        {"an edit staged",
         [](reviewrepo::Repo& repo, int n) {
             repo.write("clean.txt", "staged " + std::to_string(n) + "\n");
             repo.git({"add", "clean.txt"});
         }},
        {"an untracked file written, same size",
         [](reviewrepo::Repo& repo, int n) {
             repo.write("notes.md", "note " + std::to_string(n % 10) + "\n");
         }},
        {"a new untracked file",
         [](reviewrepo::Repo& repo, int n) {
             repo.write("new" + std::to_string(n) + ".md", "new\n");
         }},
        {"a commit",
         [](reviewrepo::Repo& repo, int) {
             // An empty commit moves HEAD and touches no file, so no diff can reveal it.
             repo.git({"commit", "-q", "--allow-empty", "-m", "more"});
         }},
        {"a remote-tracking tip moved",
         [](reviewrepo::Repo& repo, int n) {
             // The ref starts at HEAD~1, goes to HEAD on the first change and back on the second,
             // so it moves each time. Files, index and HEAD stay as they are.
             repo.git({"update-ref", "refs/remotes/origin/main", n % 2 ? "HEAD" : "HEAD~1"});
         }},
    };
    for (const Case& c : cases) {
        // Once, the store must read again and succeed; on every reading, it must give up with an
        // error instead of trying for ever.
        for (bool always : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (always ? ", on every reading" : ", once"));
            reviewrepo::Repo repo;
            repo.write("dirty.txt", "dirty\n");
            repo.write("clean.txt", "clean\n");
            repo.commitAll("first");
            // A second commit is needed so that HEAD~1 exists for the case that moves the
            // remote-tracking ref.
            repo.git({"commit", "-q", "--allow-empty", "-m", "second"});
            repo.git({"update-ref", "refs/remotes/origin/main", "HEAD~1"});
            repo.write("dirty.txt", "dirty 0\n");
            repo.write("notes.md", "note 0\n");

            std::mutex lock;
            int diffs = 0, changes = 0;
            auto runner = [&](const std::string& root, const std::vector<std::string>& arguments,
                              double timeout) {
                // Git runs first and its output is kept; the change comes afterwards. The store
                // thus receives a diff that is already out of date, the very situation under test.
                std::string out = RepositoryReviewStore::defaultGit(root, arguments, timeout);
                if (arguments.size() > 1 && arguments[0] == "diff" && arguments[1] == "--raw") {
                    std::lock_guard guard(lock);
                    // A reading runs this diff twice, once for each layer, so an even count means
                    // both are written. Without "always", the change is made after the first pair
                    // and not again.
                    if (++diffs % 2 == 0 && (always || changes == 0))
                        c.change(repo, ++changes);
                }
                return out;
            };
            RepositoryReviewStore store(
                900, 20, [] { return std::chrono::system_clock::now(); }, runner);
            // Everything runs inside errorOf, so an exception from either store becomes the text
            // compared below. Failed expectations in here are recorded and do not count as errors.
            std::string error = errorOf([&] {
                RepositoryReviewSnapshot made = store.snapshot(
                    "box", "p", "s", repo.root(), RepositoryReviewScope::uncommitted, std::nullopt);
                // A second store has nothing cached and uses plain git without the interfering
                // runner, so it reads the settled state.
                RepositoryReviewStore fresh(900, 20);
                RepositoryReviewSnapshot after = fresh.snapshot(
                    "box", "p", "s", repo.root(), RepositoryReviewScope::uncommitted, std::nullopt);
                EXPECT_EQ(made.fingerprint, after.fingerprint);
                EXPECT_EQ(made.head, after.head);
                EXPECT_EQ(rows(made), rows(after));
                // Bounded by both lists, so a difference in length is reported by the row
                // comparison above and not by an index out of range.
                for (std::size_t i = 0; i < made.files.size() && i < after.files.size(); ++i)
                    EXPECT_EQ(texts(store, made, made.files[i]),
                              texts(fresh, after, after.files[i]));
            });
            // In the "always" case the first snapshot throws, so none of the comparisons above are
            // reached.
            EXPECT_EQ(error, always ? "The Git worktree changed while reading " + repo.root() +
                                          ". Refresh and review the new snapshot."
                                    : "no error");
        }
    }
}

TEST_F(ReviewRepository, AvailableBasesAreTheNamesGitResolvesToCommits) {
    write("a.txt", "x\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    git({"branch", "feature"});
    git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    // A symbolic ref, offered under its own name next to the branch it points to.
    git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    git({"tag", "-a", "-m", "t", "trunk", "HEAD"});          // a tag of a commit
    // The name resolves, but to a tree, so it cannot be compared with HEAD and must be left out.
    git({"tag", "master", "HEAD^{tree}"});                   // a name for a tree
    // Has to be followed through two tags before a commit is found, and is then a valid base.
    git({"tag", "-a", "-m", "t", "origin/master", "trunk"}); // a tag of a tag
    // A file in the git folder is a name git tries first.
    std::string head = repo_.git({"rev-parse", "HEAD"});
    std::filesystem::create_directories(root_ + "/.git/origin");
    // No ref has this name; git resolves it from the file in its folder, so looking through refs
    // alone would miss it.
    std::ofstream(root_ + "/.git/origin/trunk") << head;
    // The plain short form, heads/feature, would also fit the branch feature, so git prints a
    // longer one. The store must offer the name that git gives.
    git({"branch", "heads/feature"}); // shortened by git as "heads/heads/feature"

    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
    // Builds the answer from git itself: the usual names in their fixed order, then all branches
    // not yet in the list, and finally without those that do not resolve to a commit.
    std::vector<std::string> expected;
    for (std::string name :
         {"origin/HEAD", "origin/main", "main", "origin/master", "master", "origin/trunk", "trunk"})
        expected.push_back(name);
    std::string listing =
        repo_.git({"for-each-ref", "--format=%(refname:short)", "refs/heads", "refs/remotes"});
    // Takes one name per line; the search for the next line break ends the loop.
    for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
        if (std::string name = listing.substr(at, end - at);
            std::find(expected.begin(), expected.end(), name) == expected.end())
            expected.push_back(name);
    std::erase_if(expected, [&](const std::string& name) {
        // The suffix makes git follow tags and demand a commit. The list starts with git because
        // the program launched is env, which finds it on the search path.
        std::vector<std::string> argv{
            "git", "-C", root_, "rev-parse", "--verify", "-q", name + "^{commit}"};
        Process process("/usr/bin/env", argv);
        process.setStandardOutput(Process::Output::null);
        process.setStandardError(Process::Output::null);
        process.start();
        return process.wait() != 0;
    });
    EXPECT_EQ(snapshot.availableBases, expected);
    // The list above is computed, so it could agree with the store while a case was set up
    // wrongly. Written out, it pins each of them: master, the tree, is gone, while origin/trunk,
    // the file, and origin/master, the tag of a tag, remain.
    EXPECT_EQ(snapshot.availableBases,
              (std::vector<std::string>{"origin/HEAD", "origin/main", "main", "origin/master",
                                        "origin/trunk", "trunk", "feature", "heads/heads/feature"}))
        << "the cases above hold what they are meant to";
}
