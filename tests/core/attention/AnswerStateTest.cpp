/*
 * Runs AnswerState, a per-machine store of answer receipts and accepted question ids, in memory
 * and through its JSON file. Many tests write through one instance and then open a second on the
 * same path, which shows what a restart would still know. Others give it damaged, unreadable or
 * unwritable files and check which bytes stay, which are moved aside and when a write throws. The
 * tests at the end tie receipts to runs: noteRun returns the run of a pane, complete stores it
 * with the receipt, and sameRun tells whether the pane is still in it.
 */
#include <gtest/gtest.h>

#include "AttentionFixtures.hpp"
#include "core/attention/AnswerState.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan {
namespace {

using testing::TempDir;

const AnswerSession sessionA{"p1", "claude", "s1"};
// No conversation id here, so the restart test also covers saving and reloading a session without
// one.
const AnswerSession sessionB{"p2", "codex", std::nullopt};

TEST(AnswerState, MemoryOnlyStateNeverFailsAndForgets) {
    // Without a path there is no file to load or save, so neither call below can fail on a write.
    AnswerState state("m1", std::nullopt);
    state.complete(AnswerOutcome::applied("keys"), "k1");
    state.accept("q1", sessionA);
    EXPECT_EQ(state.receipt("k1"), AnswerOutcome::applied("keys"));
    // The result is the part of the given ids that was accepted; q2 never was, so it is left out.
    EXPECT_EQ(state.accepted(sessionA, {"q1", "q2"}), std::set<std::string>{"q1"});
    EXPECT_FALSE(state.loadError());
}

TEST(AnswerState, FirstWriteCreatesFolderAndSurvivesRestart) {
    TempDir dir;
    // Neither data nor deeper exists yet: the first save has to create both.
    const std::string path = dir.file("data/deeper/" + AnswerState::fileName("m1"));
    EXPECT_EQ(AnswerState::fileName("m1"), "answers-" + fingerprintHash("m1") + ".json");
    {
        AnswerState state("m1", path);
        EXPECT_FALSE(state.loadError());
        // Opening a state writes nothing; the file appears with the first change.
        EXPECT_FALSE(fileExists(path));
        state.complete(AnswerOutcome::unverified("menu 2"), "k1");
        // The bytes are compared exactly, so the key order counts, and so does the absence of runs
        // and receiptRuns while no run has been noted.
        EXPECT_EQ(readFile(path),
                  R"({"accepted":[],"completed":{"k1":{"unverified":{"method":"menu 2"}}},)"
                  R"("machine":"m1"})");
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask leaves the permission bits only: the owner may read and write, nobody else has
        // access.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        state.accept("q1", sessionA);
        state.accept("q2", sessionB);
    }
    // The first instance is gone by now, so all that follows comes from the file. Both acceptances
    // were saved by accept itself, with no closing call.
    AnswerState reopened("m1", path);
    EXPECT_FALSE(reopened.loadError());
    EXPECT_EQ(reopened.receipt("k1"), AnswerOutcome::unverified("menu 2"));
    EXPECT_EQ(reopened.accepted(sessionA, {"q1"}), std::set<std::string>{"q1"});
    EXPECT_EQ(reopened.accepted(sessionB, {"q2", "q3"}), std::set<std::string>{"q2"});
}

/// The names of the files in `folder` that start with `prefix`, sorted.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    // An empty prefix matches every name, which the tests below use to list a whole folder. The
    // iterator promises no order, hence the sort.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AnswerState, DamagedFilesAreKeptAsideAndTheStateStartsAfresh) {
    // Sound as it stands; only its first half goes into the list, like a write that was cut short.
    const std::string whole =
        R"({"accepted":[],"completed":{"k":{"applied":{"method":"menu 1"}}},"machine":"m1"})";
    // The first seven are valid JSON with one thing wrong each: another machine, a wrong type, an
    // incomplete acceptance, an unknown outcome or a missing key. The last three do not parse at
    // all. One fault is enough to set the whole file aside.
    const std::vector<std::string> bodies{
        R"({"accepted":[],"completed":{},"machine":"other"})",
        R"({"accepted":{},"completed":{},"machine":"m1"})",
        R"({"accepted":[{"agent":"a","pane":"p"}],"completed":{},"machine":"m1"})",
        R"({"accepted":[],"completed":{"k":{"bogus":{}}},"machine":"m1"})",
        R"({"accepted":[],"machine":"m1"})",
        R"({"accepted":[],"completed":{},"machine":"m1","runs":5})",
        R"({"accepted":[],"completed":{},"machine":"m1","receiptRuns":{"k":5}})",
        whole.substr(0, whole.size() / 2),
        "",
        "not json",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        // A new folder for each body, so that exactly one kept file can be expected in it.
        TempDir dir;
        const std::string path = dir.file(AnswerState::fileName("m1"));
        writeFileAtomically(path, body);
        AnswerState state("m1", path);
        EXPECT_FALSE(state.loadError());
        // The damaged bytes are kept whole under a dated name beside the file.
        const auto kept =
            filesStartingWith(dir.file(""), AnswerState::fileName("m1") + ".damaged-");
        // Asserted, not expected, because the next lines read the first kept name and the optional
        // path.
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_TRUE(state.damagedFileKept());
        EXPECT_EQ(*state.damagedFileKept(), dir.file(kept.front()));
        EXPECT_EQ(readFile(dir.file(kept.front())), body);
        // The file was moved, not copied, and nothing takes its place until the first change.
        EXPECT_FALSE(fileExists(path));
        // One of the bodies does hold an entry for k, with an unknown outcome; nothing of it may
        // be taken over.
        EXPECT_EQ(state.receipt("k"), std::nullopt);
        // Answers are remembered again, also across a restart, which finds nothing damaged.
        state.complete(AnswerOutcome::applied("x"), "k");
        AnswerState reopened("m1", path);
        EXPECT_FALSE(reopened.loadError());
        EXPECT_FALSE(reopened.damagedFileKept());
        EXPECT_EQ(reopened.receipt("k"), AnswerOutcome::applied("x"));
    }
}

TEST(AnswerState, FilesThatCannotBeReadOrMovedAreReportedAndNeverOverwritten) {
    // A file that cannot be read may be sound (a mode the user changes back): it is neither
    // moved nor written over. A damaged one that cannot be moved away is not written over
    // either.
    struct Case {
        std::string name;
        std::function<std::string(const std::string& folder)> make; // the file's path
        // Set where the case rests on mode bits, which do not hold root back.
        bool needsNonRoot;
    };
    const std::vector<Case> cases{
        {"a folder where the file goes",
         [](const std::string& folder) {
             createDirectories(folder + "/answers.json", 0700);
             return folder + "/answers.json";
         },
         false},
        {"a file no one may read",
         [](const std::string& folder) {
             // This body lacks keys and would count as damaged if it could be read. That no
             // damaged file is reported below shows that failing to read is told apart from bad
             // content.
             writeFileAtomically(folder + "/answers.json", R"({"accepted":[]})", 0000);
             return folder + "/answers.json";
         },
         true},
        {"a damaged file in a folder that cannot be changed",
         [](const std::string& folder) {
             // The file goes in while the folder is still writable. Mode 0500 then lets it be read
             // and found damaged, but not renamed.
             createDirectories(folder + "/ro", 0700);
             writeFileAtomically(folder + "/ro/answers.json", "not json");
             ::chmod((folder + "/ro").c_str(), 0500);
             return folder + "/ro/answers.json";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0)
            continue; // root reads and moves whatever it likes
        TempDir dir;
        createDirectories(dir.file("box"), 0700);
        const std::string path = c.make(dir.file("box"));
        // Listed before the state is opened, so a file moved aside or a leftover temporary file
        // would show in the comparison at the end.
        const auto before = filesStartingWith(parentOf(path), "");
        AnswerState state("m1", path);
        EXPECT_TRUE(state.loadError());
        EXPECT_FALSE(state.damagedFileKept());
        EXPECT_THROW(state.complete(AnswerOutcome::applied("x"), "k"), AnswerStateError);
        // With nothing stored these two have nothing to change, and they must not throw although
        // complete does.
        state.accepted(sessionA, {});
        state.retain({});
        EXPECT_EQ(filesStartingWith(parentOf(path), ""), before);
        ::chmod(parentOf(path).c_str(), 0700);
        ::chmod(path.c_str(), 0600);
    }
}

TEST(AnswerState, FailedWriteRestoresThePreviousReceipt) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const std::string folder = dir.file("ro");
    createDirectories(folder, 0700);
    // The folder is still writable for the first receipt, so k1 is saved before the mode changes.
    AnswerState state("m1", folder + "/answers.json");
    state.complete(AnswerOutcome::applied("first"), "k1");
    ::chmod(folder.c_str(), 0500);
    // Only the folder is read-only, the file keeps its own mode. The throw shows that a save needs
    // to change the folder and does not write into the old file in place.
    EXPECT_ANY_THROW(state.complete(AnswerOutcome::applied("second"), "k1"));
    EXPECT_ANY_THROW(state.complete(AnswerOutcome::applied("new"), "k2"));
    // Memory goes back to what the file holds: the old receipt for k1, and none for k2, which had
    // no earlier one.
    EXPECT_EQ(state.receipt("k1"), AnswerOutcome::applied("first"));
    EXPECT_FALSE(state.receipt("k2"));
    ::chmod(folder.c_str(), 0700);
}

TEST(AnswerState, FailedWriteRestoresReceiptWhenFileIsInTheWay) {
    // Works as root too: the parent "folder" is a file, so nothing can be written below it.
    TempDir dir;
    // Opened before the blocker exists, so it loads as a state with no file yet and the failure
    // comes from the save alone.
    AnswerState state("m1", dir.file("blocker/answers.json"));
    writeFileAtomically(dir.file("blocker"), "x");
    EXPECT_ANY_THROW(state.complete(AnswerOutcome::applied("x"), "k1"));
    EXPECT_FALSE(state.receipt("k1"));
    EXPECT_ANY_THROW(state.accept("q1", sessionA));
    // The acceptance stays in memory even though it was not saved.
    EXPECT_EQ(state.accepted(sessionA, {"q1"}), std::set<std::string>{"q1"});
}

TEST(AnswerState, AcceptancesNarrowAndWriteOnlyOnChange) {
    TempDir dir;
    const std::string path = dir.file("answers.json");
    AnswerState state("m1", path);
    state.accept("q1", sessionA);
    state.accept("q2", sessionA);
    // The file is deleted after this, so its absence serves as proof that no later call has
    // written.
    const std::string written = readFile(path);
    ::unlink(path.c_str());
    // Repeats and unchanged narrowing do not write.
    state.accept("q1", sessionA);
    // q3 was never stored, so the stored set stays q1 and q2 and there is nothing to save.
    EXPECT_EQ(state.accepted(sessionA, {"q1", "q2", "q3"}), (std::set<std::string>{"q1", "q2"}));
    state.retain({sessionA});
    EXPECT_EQ(state.accepted(sessionB, {}), std::set<std::string>{});
    EXPECT_FALSE(fileExists(path));
    // Narrowing writes.
    EXPECT_EQ(state.accepted(sessionA, {"q2"}), std::set<std::string>{"q2"});
    EXPECT_TRUE(fileExists(path));
    // The file came back without q1, so it cannot equal the earlier text.
    EXPECT_NE(readFile(path), written);
    // Ids none of which are stored clear the session.
    EXPECT_EQ(state.accepted(sessionA, {"q9"}), std::set<std::string>{});
    // accepted narrows what is stored, not just what it returns: asking for q9 alone dropped q2,
    // so q2 is no longer found. Callers must pass every id that still matters.
    EXPECT_EQ(state.accepted(sessionA, {"q2"}), std::set<std::string>{});

    // A new session in the same pane is another session; retain drops the old one.
    state.accept("q1", sessionA);
    // Same pane and agent as sessionA; only the conversation differs.
    const AnswerSession renewed{"p1", "claude", "s2"};
    state.accept("q1", renewed);
    state.retain({renewed});
    EXPECT_EQ(state.accepted(sessionA, {"q1"}), std::set<std::string>{});
    EXPECT_EQ(state.accepted(renewed, {"q1"}), std::set<std::string>{"q1"});
}

} // namespace
} // namespace tolvan

namespace tolvan {
namespace {

TEST(AnswerState, AReceiptRepeatsOnlyWithinTheRunOfItsPane) {
    using Sighting = AnswerState::Sighting;
    struct Case {
        const char* label;
        std::vector<Sighting> after; // what the multiplexer shows of pane p1 after the answer
        bool wholeListings;          // seen in listings of every pane (a pane left out is gone)
        bool sameRun;
    };
    // The last two values are the conversation and the sequence number, which starts at 7 here.
    const Sighting asked{"p1", "claude", "s1", 7};
    // A run goes on while the agent stays the same, the sequence does not fall and no other
    // conversation is seen; a missing conversation does not end it. From 7 to 9 it is the same
    // run, but 7, 9, 7 is a new one, although the last sighting equals the first.
    const std::vector<Case> cases{
        {"asked again at once", {asked}, true, true},
        {"the pane moved on", {{"p1", "claude", "s1", 9}}, true, true},
        {"its conversation told late", {{"p1", "claude", std::nullopt, 7}, asked}, true, true},
        {"a listing without the conversation", {{"p1", "claude", std::nullopt, 9}}, false, true},
        {"the sequence started over",
         {{"p1", "claude", "s1", 9}, {"p1", "claude", "s1", 2}, asked},
         false,
         false},
        {"asked again lower than it got", {{"p1", "claude", "s1", 9}, asked}, true, false},
        {"another conversation", {{"p1", "claude", "s2", 7}}, false, false},
        {"another agent", {{"p1", "codex", "s1", 7}}, false, false},
        {"the agent left the pane and came back", {{"p2", "claude", "s9", 1}, asked}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file(AnswerState::fileName("m1"));
        AnswerState state("m1", path);
        const std::string run = state.noteRun(asked);
        state.complete(AnswerOutcome::applied("menu 1"), "k1", run);
        EXPECT_TRUE(state.sameRun("k1", "p1"));
        for (const Sighting& seen : c.after) {
            // noteRuns takes its list as all panes there are, so a sighting of p2 alone ends the
            // run of p1. noteRun speaks for one pane and leaves the others as they were.
            if (c.wholeListings)
                state.noteRuns({seen});
            else
                state.noteRun(seen);
        }
        EXPECT_EQ(state.sameRun("k1", "p1"), c.sameRun);
        // A restart of the daemon keeps what it knew.
        AnswerState reopened("m1", path);
        EXPECT_FALSE(reopened.loadError());
        // The new instance is given no sighting, so its verdict rests on the saved runs.
        EXPECT_EQ(reopened.sameRun("k1", "p1"), c.sameRun);
        // A run that ended does not delete the receipt: receipt still returns it, and only sameRun
        // tells that it no longer applies.
        EXPECT_EQ(reopened.receipt("k1"), AnswerOutcome::applied("menu 1"));
    }
}

TEST(AnswerState, ReceiptsWrittenBeforeRunsWereKeptStillRepeat) {
    TempDir dir;
    const std::string path = dir.file(AnswerState::fileName("m1"));
    writeFileAtomically(path,
                        R"({"accepted":[],"completed":{"k1":{"applied":{"method":"menu 1"}}},)"
                        R"("machine":"m1"})");
    AnswerState state("m1", path);
    ASSERT_FALSE(state.loadError());
    state.noteRun({"p1", "claude", "s1", 7});
    EXPECT_EQ(state.receipt("k1"), AnswerOutcome::applied("menu 1"));
    // The pane has a run now but the receipt names none, and such a receipt counts as belonging to
    // the current run.
    EXPECT_TRUE(state.sameRun("k1", "p1"));
    // A file whose runs are malformed is not used: it is set aside.
    writeFileAtomically(path,
                        R"({"accepted":[],"completed":{},"machine":"m1","runs":{"p1":{"run":1}}})");
    AnswerState malformed("m1", path);
    EXPECT_FALSE(malformed.loadError());
    EXPECT_TRUE(malformed.damagedFileKept());
    EXPECT_EQ(malformed.receipt("k1"), std::nullopt);
}

} // namespace
} // namespace tolvan
