// Review feedback: which agent rows a target still denotes, the exact message typed into the
// agent's pane, and drafts as they are stored and relayed.

#include "core/review/ReviewFeedback.hpp"
#include "core/panex/PanexAgent.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// Feeds hand-built agent rows, comments and drafts to the review feedback code and compares the
// results with literal values. Rows built here are matched against one target, each altered in one
// respect, so a wrong answer points at a single rule. Drafts then go two ways: into the text
// message for the agent, and through JSON text and back. Attachments and repository details take
// part in the second path but leave no trace in the message.
PanexAgent agentRow(const std::string& pane, std::optional<std::string> session,
                    const std::string& kind) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.sessionID = std::move(session);
    agent.agent = kind;
    return agent;
}

// The id is made from the context, so two comments with the same context also share an id. The
// repository part starts empty, and tests that need it fill it in afterwards.
ReviewComment comment(const std::string& context, const std::string& quote,
                      const std::string& text) {
    return ReviewComment{"c-" + context, context, quote, text, std::nullopt};
}

} // namespace

TEST(ReviewFeedback, ATargetMatchesOnlyTheSameLaunchedAgentSession) {
    const ReviewTarget target{"w1:p1", "s-1", "claude"};
    PanexAgent same = agentRow("w1:p1", "s-1", "claude");
    EXPECT_TRUE(matches(target, same));

    // Each copy differs from the matching row in one flag, so its refusal below can only come from
    // that flag.
    PanexAgent shell = same;
    shell.shell = true;
    PanexAgent launching = same;
    launching.launchPending = true;
    // Flags set to false by hand must match just as the untouched flags of the first row do.
    PanexAgent settled = same;
    settled.shell = false;
    settled.launchPending = false;
    EXPECT_TRUE(matches(target, settled));

    struct Case {
        const char* why;
        ReviewTarget target;
        PanexAgent agent;
    };
    // In the empty session case both sides hold the same empty text, so plain equality would
    // accept it; an empty session must be refused on its own account. In the last case the target
    // has one trailing space more than the row.
    for (const Case& c : std::vector<Case>{
             {"a shell row", target, shell},
             {"a launch pending", target, launching},
             {"another pane", target, agentRow("w1:p2", "s-1", "claude")},
             {"another session", target, agentRow("w1:p1", "s-2", "claude")},
             {"no session", target, agentRow("w1:p1", std::nullopt, "claude")},
             {"another kind", target, agentRow("w1:p1", "s-1", "codex")},
             {"an empty target session", {"w1:p1", "", "claude"}, agentRow("w1:p1", "", "claude")},
             {"no trimming", {"w1:p1", "s-1 ", "claude"}, same},
         })
        EXPECT_FALSE(matches(c.target, c.agent)) << c.why;
}

TEST(ReviewFeedback, TheMessageQuotesEachCommentAndSeparatesThem) {
    ReviewFeedbackDraft draft;
    // With no comments there is no separator or heading either, just empty text.
    EXPECT_EQ(draft.message(), "");
    draft.comments = {comment("src/a.cpp line 3", "int a;\nint b;\nint c;", "Use one line."),
                      comment("README.md", "", "Say more.")};
    // The length is passed because a plain C string would end at the NUL byte: four bytes and the
    // NUL make 5.
    draft.attachments = {{"shot.png", std::string("\x89PNG\0", 5)}};
    draft.comments[0].repository = ReviewRepositoryContext{"snap", "cbf29ce484222325",
                                                           RepositoryReviewScope::branch, "b", "h"};
    // An empty quote still gives one "> " line, so the second comment keeps the same layout as the
    // first. The separator stands between comments, not after the last.
    EXPECT_EQ(draft.message(), "src/a.cpp line 3\n\n> int a;\n> int b;\n> int c;\n\nUse one line."
                               "\n\n---\n\nREADME.md\n\n> \n\nSay more.");
    // The quote is split at line breaks, so a final break leaves an empty last piece, written as a
    // bare "> ".
    draft.comments = {comment("x", "ends with a break\n", "y")};
    EXPECT_EQ(draft.message(), "x\n\n> ends with a break\n> \n\ny");
}

TEST(ReviewFeedback, DraftsKeepTheirMembersThroughJSON) {
    ReviewFeedbackDraft draft{"d1",
                              "box",
                              {"w1:p1", "s-1", "claude"},
                              {comment("ctx", "q", "t")},
                              {{"shot.png", std::string("\x89PNG\0\1", 6)}},
                              std::nullopt,
                              true};
    draft.comments[0].repository =
        ReviewRepositoryContext{"snap", "f", RepositoryReviewScope::uncommitted, std::nullopt, "h"};
    JSON encoded = draft.encode();
    EXPECT_EQ(encoded.member("state"), nullptr);
    // Six bytes, the NUL among them, become eight base64 characters with no padding. Data cut at
    // the NUL would come out shorter.
    EXPECT_EQ(*encoded.arrayMember("attachments")->front().stringMember("data"), "iVBORwAB");
    EXPECT_EQ(draft.comments[0].repository->encode().member("base"), nullptr);
    EXPECT_EQ(ReviewFeedbackDraft::decode(JSON::parse(encoded.serialized())), draft);

    // A draft without attachments reads as having none and writes an empty list again.
    ReviewFeedbackDraft bare = ReviewFeedbackDraft::decode(
        JSON::parse(R"({"id":"d","machine":"m","target":{"pane":"p","sessionID":"s","agent":"a"},)"
                    R"("comments":[]})"));
    EXPECT_TRUE(bare.attachments.empty());
    EXPECT_EQ(bare.encode().arrayMember("attachments")->size(), 0u);

    // In turn: no target, attachment data that is not base64, and a scope with a capital B. Each
    // must throw instead of giving a partly filled draft.
    for (const char* broken : {
             R"({"id":"d","machine":"m","comments":[]})",
             R"({"id":"d","machine":"m","target":{"pane":"p","sessionID":"s","agent":"a"},)"
             R"("comments":[],"attachments":[{"name":"n","data":"not base64!"}]})",
             R"({"id":"d","machine":"m","target":{"pane":"p","sessionID":"s","agent":"a"},)"
             R"("comments":[{"id":"c","context":"x","quote":"q","text":"t",)"
             R"("repository":{"snapshotID":"s","fingerprint":"f","scope":"Branch"}}]})",
         })
        EXPECT_THROW(ReviewFeedbackDraft::decode(JSON::parse(broken)), JSONError) << broken;
}
