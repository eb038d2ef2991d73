// A message sent with files comes back from the agent's record with the staged copies' paths at
// its end: the conversation holds them as the message's files, and only those lines. (A pushed
// conversation taking them so is in ConversationFeedsTest.)

#include "app/conversation/StagedPaths.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace staged_paths_test {

// Sixty-four lower-case `a`s, the form the cases below take as a digest; the same length in
// capitals and the three letters `abc` are both refused.
const std::string digest(64, 'a');

// The name after the hyphen is what must come back as the file's label: `staged("a.txt")` ends in
// `/artifacts/`, the 64 letters and `-a.txt`, and its label is `a.txt`.
std::string staged(const std::string& name) {
    return "/home/ada/.local/share/tolvan/artifacts/" + digest + "-" + name;
}

// An entry whose attachments are unset gives the same empty list as one with none, so the cases
// that expect no files accept either.
std::vector<std::string> labels(const TranscriptEntry& entry) {
    std::vector<std::string> out;
    for (const MessageAttachment& file :
         entry.attachments.value_or(std::vector<MessageAttachment>{}))
        out.push_back(file.label);
    return out;
}

} // namespace staged_paths_test

using namespace staged_paths_test;

TEST(StagedPaths, OnlyTheStagedCopiesClosingAUsersMessageBecomeItsFiles) {
    struct Case {
        std::string what;
        EntryRole role;
        std::string text;
        // The text left once the paths are taken out. The line break before the first closing path
        // goes with them, so the first case leaves `Use SQLite` with nothing after it.
        std::string shown;
        std::vector<std::string> files;
    };
    // Only an unbroken run of paths at the very end counts: of `a.txt`, `then this`, `b.txt`, only
    // `b.txt` is lifted and the first path stays in the text. A line break after the last path
    // does not hide it, and a file name may hold a space, as in `dump 1.bin`.
    for (const Case& c : std::vector<Case>{
             {"a message with a file and a picture",
              EntryRole::user,
              "Use SQLite\n" + staged("notes.txt") + "\n" + staged("Chart.PNG"),
              "Use SQLite",
              {"notes.txt", "Chart.PNG"}},
             {"files alone", EntryRole::user, staged("dump 1.bin") + "\n", "", {"dump 1.bin"}},
             {"a path the user typed in the middle stays",
              EntryRole::user,
              "Look at " + staged("a.txt") + "\nand tell me",
              "Look at " + staged("a.txt") + "\nand tell me",
              {}},
             {"a line above the closing paths stays",
              EntryRole::user,
              staged("a.txt") + "\nthen this\n" + staged("b.txt"),
              staged("a.txt") + "\nthen this",
              {"b.txt"}},
             {"a digest in capitals is not one of ours",
              EntryRole::user,
              "x\n/tmp/artifacts/" + std::string(64, 'A') + "-a.txt",
              "x\n/tmp/artifacts/" + std::string(64, 'A') + "-a.txt",
              {}},
             {"a short digest",
              EntryRole::user,
              "x\n/tmp/artifacts/abc-a.txt",
              "x\n/tmp/artifacts/abc-a.txt",
              {}},
             {"a relative path",
              EntryRole::user,
              "x\nartifacts/" + digest + "-a.txt",
              "x\nartifacts/" + digest + "-a.txt",
              {}},
             {"the agent quoting a path",
              EntryRole::assistant,
              "Read\n" + staged("a.txt"),
              "Read\n" + staged("a.txt"),
              {}},
         }) {
        SCOPED_TRACE(c.what);
        const TranscriptEntry made = StagedPaths::lifted(TranscriptEntry(c.role, c.text));
        EXPECT_EQ(made.text, c.shown);
        EXPECT_EQ(labels(made), c.files);
    }
    // What a chip needs: the kind by the name's extension, the path to fetch and the type.
    const TranscriptEntry made = StagedPaths::lifted(TranscriptEntry(
        EntryRole::user, "Use SQLite\n" + staged("notes.txt") + "\n" + staged("Chart.PNG")));
    // Stops the test here on a wrong count, as the checks below index both files.
    ASSERT_EQ(made.attachments->size(), 2u);
    EXPECT_EQ((*made.attachments)[0].kind, MessageAttachment::Kind::file);
    EXPECT_EQ((*made.attachments)[0].path, staged("notes.txt"));
    // The type is the extension without its dot.
    EXPECT_EQ((*made.attachments)[0].type, std::optional<std::string>("txt"));
    // `Chart.PNG` still counts as a picture, so capitals in the extension make no difference.
    EXPECT_EQ((*made.attachments)[1].kind, MessageAttachment::Kind::image);
}
