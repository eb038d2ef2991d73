// Review snapshots of real git worktrees made in temporary folders: layers, identifiers,
// reuse while nothing changes, pages of lines, bases, and the store's limits.

#include "core/review/RepositoryReviewStore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace tolvan;

namespace {

class ReviewRepository : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tvrv.XXXXXX";
        root_ = ::mkdtemp(tmpl);
        git("init -q -b main");
        git("config user.email t@example.com");
        git("config user.name T");
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root_ + "'";
        (void)!std::system(cmd.c_str());
    }
    void git(const std::string& arguments) {
        std::string cmd = "git -C '" + root_ + "' " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void write(const std::string& path, const std::string& content) {
        std::ofstream(root_ + "/" + path, std::ios::binary) << content;
    }
    RepositoryReviewSnapshot take(RepositoryReviewStore& store, const std::string& pane = "w1:p1",
                                  RepositoryReviewScope scope = RepositoryReviewScope::uncommitted,
                                  const std::optional<std::string>& base = std::nullopt) {
        return store.snapshot("box", pane, "s1", root_, scope, base);
    }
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

    std::string root_;
};

} // namespace

TEST_F(ReviewRepository, SnapshotListsEveryLayerOnce) {
    write("a.txt", "one\ntwo\nthree\n");
    write("old.txt", "keep me\n");
    git("add -A");
    git("commit -q -m first");
    write("a.txt", "one\nTWO\nthree\n");
    git("add a.txt");
    write("a.txt", "one\nTWO\nthree\nfour\n");
    git("mv old.txt new.txt");
    write("notes.md", "first\nsecond\n");
    write("blob.bin", std::string("a\0b", 3));

    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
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
    EXPECT_NE(snapshot.files[0].id, snapshot.files[2].id);
    EXPECT_EQ(snapshot.availableBases, std::vector<std::string>{"main"});
    EXPECT_FALSE(snapshot.base);

    // Nothing changed: the same snapshot. Another pane, or a changed untracked file: a new one.
    EXPECT_EQ(take(store), snapshot);
    EXPECT_NE(take(store, "w1:p2").id, snapshot.id);
    write("notes.md", "first\nchanged\n");
    RepositoryReviewSnapshot changed = take(store);
    EXPECT_NE(changed.id, snapshot.id);
    EXPECT_NE(changed.fingerprint, snapshot.fingerprint);

    // Untracked lines are ready-made; tracked ones come from the patch.
    RepositoryReviewPage notes = store.file(changed.id, changed.files[4].id, 0, 200);
    ASSERT_EQ(notes.lines.size(), 2u);
    EXPECT_EQ(notes.lines[1], (RepositoryReviewLine{2, std::nullopt, 2, "added", "changed"}));
    RepositoryReviewPage unstaged = store.file(changed.id, changed.files[2].id, 0, 200);
    ASSERT_FALSE(unstaged.lines.empty());
    EXPECT_EQ(unstaged.lines.back(), (RepositoryReviewLine{4, std::nullopt, 4, "added", "four"}));
    EXPECT_TRUE(store.file(changed.id, changed.files[3].id, 0, 200).lines.empty());
}

TEST_F(ReviewRepository, BranchScopeComparesWithTheMergeBase) {
    write("a.txt", "base\n");
    git("add -A");
    git("commit -q -m base");
    git("checkout -q -b feature");
    write("b.txt", "feature work\n");
    git("add -A");
    git("commit -q -m work");

    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot branch = take(store, "p", RepositoryReviewScope::branch);
    EXPECT_EQ(branch.comparisonBase, "main");
    EXPECT_TRUE(branch.base);
    EXPECT_EQ(rows(branch), std::vector<std::string>{"branch added b.txt +1 -0"});
    EXPECT_TRUE(rows(take(store, "p", RepositoryReviewScope::uncommitted)).empty());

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
    RepositoryReviewSnapshot unborn = take(store, "p", RepositoryReviewScope::branch, "nope");
    EXPECT_FALSE(unborn.head);
    EXPECT_FALSE(unborn.base);
    EXPECT_EQ(rows(unborn), std::vector<std::string>{"untracked added first.txt +1 -0"});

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
    std::string many;
    for (int i = 1; i <= 450; ++i)
        many += "line " + std::to_string(i) + "\n";
    write("many.txt", many);
    RepositoryReviewStore store(900, 20);
    RepositoryReviewSnapshot snapshot = take(store);
    std::string file = snapshot.files.at(0).id;

    RepositoryReviewPage first = store.file(snapshot.id, file, 0, 200);
    EXPECT_EQ(first.lines.size(), 200u);
    EXPECT_EQ(first.lines.front().id, 1);
    EXPECT_EQ(first.nextOffset, 200);
    RepositoryReviewPage last = store.file(snapshot.id, file, 400, 200);
    EXPECT_EQ(last.lines.size(), 50u);
    EXPECT_EQ(last.lines.back().text, "line 450");
    EXPECT_FALSE(last.nextOffset);
    EXPECT_TRUE(store.file(snapshot.id, file, 9999, 10).lines.empty());
    EXPECT_EQ(store.file(snapshot.id, file, 0, INT64_MAX).lines.size(), 450u);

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
    RepositoryReviewStore store(900, 0, [&] { return now; });
    RepositoryReviewSnapshot first = take(store, "p1");
    RepositoryReviewSnapshot second = take(store, "p2");
    // At most one snapshot: the second pushed the first out, even though it was just used.
    EXPECT_EQ(errorOf([&] { store.get(first.id); }),
              "Review snapshot " + first.id + " is no longer available.");
    now += std::chrono::seconds(899);
    EXPECT_EQ(store.get(second.id), second);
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
    EXPECT_EQ(RepositoryReviewStore::patchChangeCounts(patch),
              std::make_pair(std::int64_t{2}, std::int64_t{1}));
    EXPECT_TRUE(RepositoryReviewStore::parseUnifiedDiff(
                    "diff --git a/b b/b\nBinary files a/b and b/b differ\n")
                    .empty());

    using Starts = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    EXPECT_EQ(RepositoryReviewStore::parseHunkHeader("@@ -0,0 +1,3 @@"), Starts(std::nullopt, 1));
    EXPECT_EQ(RepositoryReviewStore::parseHunkHeader("@@ -1,3 +0,0 @@"), Starts(1, std::nullopt));
    EXPECT_EQ(RepositoryReviewStore::parseHunkHeader("@@ -x +7 @@"), Starts(std::nullopt, 7));
    EXPECT_EQ(RepositoryReviewStore::parseHunkHeader("@@"), Starts(std::nullopt, std::nullopt));
    EXPECT_EQ(RepositoryReviewStore::splitFilePatches("junk\ndiff --git a b\n+x\ndiff --git c d\n"),
              (std::vector<std::string>{"diff --git a b\n+x", "diff --git c d\n"}));
    EXPECT_EQ(reviewHash(""), "cbf29ce484222325");
}
