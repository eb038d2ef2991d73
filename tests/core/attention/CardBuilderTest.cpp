/*
 * Checks how a card is put together from an agent, an optional transcript and an optional pending.
 * The first tests take the pieces alone: the shortened prompt, the links collected from assistant
 * entries, and the classification of a single URL. The later ones run CardBuilder::build and look
 * at which source wins for each member and how the last message is trimmed.
 */
#include <gtest/gtest.h>

#include "core/attention/CardBuilder.hpp"

namespace tolvan {
namespace {

// Leaves the foreground folder unset, so a card built from it takes the plain cwd, and the
// terminal title serves as the title when no transcript supplies one.
PanexAgent agent() {
    PanexAgent out;
    out.paneID = "p1";
    out.workspaceID = "w1";
    out.agent = "claude";
    out.status = panex::AgentStatus::Case::done;
    out.cwd = "/src/app";
    out.terminalTitle = "claude: app";
    return out;
}

TEST(CardBuilder, AskedSummaries) {
    // 171 characters, above the 160 kept of a slash command. The cut is plain, without an
    // ellipsis.
    const std::string longSlash = "/" + std::string(170, 'x');
    // A slash command keeps only its first line. Other prompts keep the first paragraph with its
    // lines joined by spaces, then its first sentence if that is long enough: the 7 characters of
    // "Fix it." are not, the 25 of "Why does the parser fail?" are. Up to 240 characters stay
    // whole; 241 become 239 and an ellipsis.
    struct Row {
        std::string prompt;
        std::string expected;
    } rows[] = {
        {"  /review the diff\nmore lines\n", "/review the diff"},
        {longSlash + "\nmore", longSlash.substr(0, 160)},
        {"Fix it. Then run all the tests again and report.",
         "Fix it. Then run all the tests again and report."},
        {"Please look at the failing build. Then fix it! Thanks",
         "Please look at the failing build."},
        {"First line\nsecond line\n\nSecond paragraph", "First line second line"},
        {std::string(240, 'a'), std::string(240, 'a')},
        {std::string(241, 'a'), std::string(239, 'a') + "…"},
        {"Why does the parser fail? It crashed twice. Really", "Why does the parser fail?"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CardBuilder::asked(row.prompt), row.expected) << row.prompt;
}

TEST(CardBuilder, EvidenceFromAssistantEntriesOnly) {
    Transcript transcript;
    // Links in user entries do not count: pull/9 never appears below, and user.example/x appears
    // only because an assistant entry repeats it later.
    transcript.entries.push_back(
        {EntryRole::user, "see https://github.com/o/r/pull/9 and https://user.example/x"});
    transcript.entries.push_back(
        {EntryRole::assistant,
         "Opened https://github.com/o/r/pull/12. CI: (https://github.com/o/r/actions/runs/5) "
         "and https://linear.app/team/issue/ENG-42/fix-it, "
         "shot https://cdn.example/a.png; https://cdn.example/b.jpeg "
         "https://cdn.example/C.PNG \"https://docs.example/page?x=1\""});
    // The repeated pull request is dropped and keeps its first position; the new link goes to the
    // end.
    transcript.entries.push_back(
        {EntryRole::assistant, "again https://github.com/o/r/pull/12 and https://user.example/x"});
    const std::vector<Evidence> found = CardBuilder::evidence(transcript);
    // Punctuation around a URL, such as a full stop, bracket, comma or quote, is not part of it.
    // Image matching is narrow: .png counts, .jpeg and .PNG stay links. Duplicates are judged by
    // URL, not label, so cdn.example appears twice. The list already has eight entries, the number
    // the next test shows being kept, so one more link would push out the first.
    const std::vector<Evidence> expected = {
        {Evidence::Kind::pullRequest, "PR #12", "https://github.com/o/r/pull/12"},
        {Evidence::Kind::ci, "CI run", "https://github.com/o/r/actions/runs/5"},
        {Evidence::Kind::ticket, "ENG-42", "https://linear.app/team/issue/ENG-42/fix-it"},
        {Evidence::Kind::image, "Screenshot", "https://cdn.example/a.png"},
        {Evidence::Kind::link, "cdn.example", "https://cdn.example/b.jpeg"},
        {Evidence::Kind::link, "cdn.example", "https://cdn.example/C.PNG"},
        {Evidence::Kind::link, "docs.example", "https://docs.example/page?x=1"},
        {Evidence::Kind::link, "user.example", "https://user.example/x"},
    };
    EXPECT_EQ(found, expected);
}

TEST(CardBuilder, EvidenceKeepsTheLastEightOfTheLastEightyEntries) {
    Transcript transcript;
    // This entry and 79 tool entries make 80; the one pushed after the loops makes 81, which moves
    // this one out of the last eighty. The ten links overwrite indexes 1 to 10, and of h0 to h9
    // the last eight are h2 to h9.
    transcript.entries.push_back({EntryRole::assistant, "https://too.old/"});
    for (int i = 0; i < 79; ++i)
        transcript.entries.push_back({EntryRole::tool, "x"});
    for (int i = 0; i < 10; ++i)
        transcript.entries.mutableAt(static_cast<std::size_t>(i + 1)) =
            TranscriptEntry(EntryRole::assistant, "https://h" + std::to_string(i) + ".example/");
    transcript.entries.push_back({EntryRole::tool, "x"});
    const std::vector<Evidence> found = CardBuilder::evidence(transcript);
    // ASSERT stops the test here, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found.front().url, "https://h2.example/");
    EXPECT_EQ(found.back().url, "https://h9.example/");
}

TEST(CardBuilder, ClassifyEdges) {
    // A trailing slash does not hide the number.
    EXPECT_EQ(CardBuilder::classify("https://github.com/o/r/pull/7/").label, "PR #7");
    // A path ending in checks is CI on other hosts too, not just on GitHub.
    EXPECT_EQ(CardBuilder::classify("https://ci.example/o/checks").kind, Evidence::Kind::ci);
    // On the ticket host but no piece qualifies: falls through to the later rules.
    EXPECT_EQ(CardBuilder::classify("https://linear.app/team/eng-42"),
              (Evidence{Evidence::Kind::link, "linear.app", "https://linear.app/team/eng-42"}));
    // The label is the bare host, without user, password or port. With no host at all, as in the
    // next line, the whole URL becomes the label.
    EXPECT_EQ(CardBuilder::classify("https://user:pw@host.example:8080/x").label, "host.example");
    EXPECT_EQ(CardBuilder::classify("http://").label, "http://");
}

TEST(CardBuilder, CardWithAndWithoutRecord) {
    const Pending permission{PendingPermission{"Bash", "make"}};
    // A null transcript is allowed: the members that come from it stay empty, while the title and
    // folder come from the agent.
    Card bare = CardBuilder::build("m1", agent(), "Space", nullptr, "tail", permission);
    EXPECT_FALSE(bare.hasRecord);
    EXPECT_FALSE(bare.branch || bare.asked || bare.lastMessage || bare.lastActivity);
    EXPECT_TRUE(bare.did.empty());
    EXPECT_TRUE(bare.evidence.empty());
    EXPECT_EQ(bare.pending, permission);
    EXPECT_EQ(bare.title, "claude: app");
    EXPECT_EQ(bare.agentDisplayName, "Claude Code");
    EXPECT_EQ(bare.screenTail, "tail");
    EXPECT_EQ(bare.cwd, "/src/app");

    // Each member is chosen to show one rule, such as an empty title, a message above the length
    // limit, or a pending that must be used because build is given none.
    Transcript transcript;
    transcript.title = "";
    transcript.branch = "feature";
    transcript.firstUserPrompt = "Build the thing";
    transcript.lastAssistantMessage = std::string(1300, 'z');
    transcript.pending = Pending{PendingPlan{"plan"}};
    transcript.lastActivity = Date(std::chrono::seconds(1000));
    transcript.entries.push_back({EntryRole::user, "Build the thing"});
    transcript.entries.push_back(TranscriptEntry(EntryRole::tool, "", "Read"));
    PanexAgent other = agent();
    // An agent name that is not recognized gives the kind other instead of an error.
    other.agent = "mystery";
    other.foregroundCwd = "";
    Card card = CardBuilder::build("m1", other, "Space", &transcript, std::nullopt, std::nullopt);
    EXPECT_TRUE(card.hasRecord);
    EXPECT_EQ(card.title, "claude: app"); // an empty transcript title gives the agent's
    EXPECT_EQ(card.agentKind, AgentKind::other);
    EXPECT_EQ(card.cwd, ""); // a foreground folder wins even when empty
    EXPECT_EQ(card.branch, "feature");
    EXPECT_EQ(card.asked, "Build the thing");
    // The 1300 characters are cut to 1200.
    EXPECT_EQ(card.lastMessage->size(), 1200u);
    EXPECT_EQ(card.pending, transcript.pending);
    // One tool entry gives one line; the user entry adds none.
    EXPECT_EQ(card.did.size(), 1u);
    EXPECT_EQ(card.lastActivity, transcript.lastActivity);
}

// A Codex plan is the transcript's last message inside the markup that tells its reader it is a
// plan; the card (the strip's preview, notifications, the sidebar's search) shows the plan alone.
// Other messages are shown as they stand, tags and all.
TEST(CardBuilder, ALastMessageThatIsAProposedPlanShowsThePlan) {
    // The tags go only when they enclose the whole message, ignoring space around it. Text after
    // the closing tag, or a tag mentioned in a sentence, leaves the message untouched. The plan
    // inside is trimmed as well, which removes the indent before "Step one".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<proposed_plan>\nStep one\nStep two\n</proposed_plan>", "Step one\nStep two"},
        {"  <proposed_plan>\n  Step one\n</proposed_plan>\n", "Step one"},
        {"Use <proposed_plan> tags", "Use <proposed_plan> tags"},
        {"<proposed_plan>\nStep one\n</proposed_plan> and more",
         "<proposed_plan>\nStep one\n</proposed_plan> and more"},
        {"Done.", "Done."},
    };
    for (const auto& [message, shown] : cases) {
        Transcript transcript;
        transcript.lastAssistantMessage = message;
        Card card =
            CardBuilder::build("m1", agent(), "Space", &transcript, std::nullopt, std::nullopt);
        EXPECT_EQ(card.lastMessage, shown) << message;
    }
}

} // namespace
} // namespace tolvan
