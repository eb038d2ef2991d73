// The saved library's rules without a window: search, saving, opening an excerpt's source,
// inserting a prompt into a draft, and the excerpt page's lines.

#include "app/library/LibraryRules.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

// Drives the Library functions with hand-built prompts and excerpts and compares the exact ids,
// messages and strings they return. The first test shares one item list and one excerpt across its
// steps, so the order matters: the source checks start with no conversation ID on the excerpt and
// set it partway through. The second test fills a blank excerpt and checks which lines appear and
// in what order.
TEST(SavedLibrary, SearchSaveRuleOpenSourceAndInsert) {
    SavedLibraryPrompt prompt{"1", "Review", "Check the MIGRATION", {}, {}, 1};
    SavedLibraryExcerpt excerpt;
    excerpt.id = "1";
    excerpt.title = "Answer";
    excerpt.text = "use sqlite";
    excerpt.provenance.sourceTitle = "Storage talk";
    excerpt.provenance.machine = "studio";
    excerpt.provenance.paneID = "p1";
    std::vector<SavedLibraryItem> items = {{prompt}, {excerpt}};
    auto shown = [&](const std::string& query) {
        std::vector<std::string> out;
        for (const SavedLibraryItem& item : Library::filtered(items, query))
            out.push_back(Library::rowID(item));
        return out;
    };
    // A query of only spaces filters nothing and keeps the list order. Both items have the id "1",
    // so the kind prefix is what keeps their row ids distinct.
    EXPECT_EQ(shown("   "), (std::vector<std::string>{"prompt:1", "excerpt:1"}));
    EXPECT_EQ(shown("migration"), (std::vector<std::string>{"prompt:1"}));
    // The query is trimmed and case-folded, and it matches only through provenance.sourceTitle,
    // since neither the title "Answer" nor the text contains it.
    EXPECT_EQ(shown(" STORAGE "), (std::vector<std::string>{"excerpt:1"}));
    // The excerpt's machine is "studio", yet a search does not look at that field.
    EXPECT_TRUE(shown("studio").empty());
    // Capitals of every script, not only ASCII ones, whatever the user's locale.
    SavedLibraryPrompt summer{"2", "Été à Paris", "ПЛАН на лето", {}, {}, 2};
    items.push_back({summer});
    EXPECT_EQ(shown("ÉTÉ"), (std::vector<std::string>{"prompt:2"}));
    EXPECT_EQ(shown("été à paris"), (std::vector<std::string>{"prompt:2"}));
    EXPECT_EQ(shown("план НА"), (std::vector<std::string>{"prompt:2"}));
    items.pop_back();
    EXPECT_EQ(Library::emptyDescription(""), "Save prompts and excerpts to find them here.");
    // Unlike the filter, this does not trim: two spaces count as a search, while "" gives the
    // empty-library hint.
    EXPECT_EQ(Library::emptyDescription("  "), "No saved item matches this search.");

    EXPECT_FALSE(Library::canSave("  ", "text", false));
    EXPECT_FALSE(Library::canSave("name", "", false));
    // Only the name is checked for blankness after trimming; text made of spaces can be saved. A
    // true third argument blocks saving even when both are filled.
    EXPECT_TRUE(Library::canSave("name", "   ", false));
    EXPECT_FALSE(Library::canSave("name", "text", true));

    EXPECT_EQ(Library::openSourceProblem(excerpt, std::nullopt),
              "The source is unavailable. The saved excerpt remains in your Library.");
    excerpt.provenance.conversationID = "s1";
    PanexAgent agent;
    agent.sessionID = "s2";
    EXPECT_EQ(Library::openSourceProblem(excerpt, agent),
              "The original conversation is no longer open. The saved excerpt remains in your "
              "Library.");
    // The source opens only when the agent's sessionID equals the excerpt's conversationID, here
    // "s1"; "s2" above gave the closed-conversation message.
    agent.sessionID = "s1";
    EXPECT_EQ(Library::openSourceProblem(excerpt, agent), std::nullopt);

    EXPECT_EQ(Library::appendingParagraph("P", ""), "P");
    EXPECT_EQ(Library::appendingParagraph("P", " \n"), "P");
    EXPECT_EQ(Library::appendingParagraph("P", "line"), "line\n\nP");
    // The draft goes first and the prompt follows after exactly one blank line. Newlines around
    // the draft are stripped, so they never add to that gap.
    EXPECT_EQ(Library::appendingParagraph("P", "\nline\n"), "line\n\nP");
    EXPECT_EQ(Library::appendingParagraph("P", "line\n\n"), "line\n\nP");
}

TEST(SavedLibrary, TheExcerptPageListsPresentProvenanceAndAttachmentNames) {
    SavedLibraryExcerpt excerpt;
    EXPECT_TRUE(Library::provenanceLines(excerpt.provenance).empty());
    EXPECT_TRUE(Library::attachmentLines(excerpt).empty());
    // These are set out of display order on purpose: the expected lines run source, machine,
    // record, message, and unset fields get no line.
    excerpt.provenance.messageID = "m9";
    excerpt.provenance.machine = "studio";
    excerpt.provenance.sourceTitle = "Storage talk";
    excerpt.provenance.recordID = "r2";
    // The second attachment has no name, so its line falls back to the id, "id-2".
    excerpt.attachments = {{"id-1", std::string("schema.sql"), std::string("text/plain"), 12},
                           {"id-2", std::nullopt, std::nullopt, std::nullopt}};
    using Lines = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Library::provenanceLines(excerpt.provenance), (Lines{{"Source", "Storage talk"},
                                                                   {"Machine", "studio"},
                                                                   {"Record", "r2"},
                                                                   {"Message", "m9"}}));
    EXPECT_EQ(Library::attachmentLines(excerpt), (std::vector<std::string>{"schema.sql", "id-2"}));
}
