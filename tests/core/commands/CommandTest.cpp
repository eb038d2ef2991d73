/*
 * Checks the command model by value: actions, whole commands and replies go to JSON text and back,
 * and the resulting text, values or errors are compared. Further tests ask an action for facts
 * derived from its contents, such as its target pane, its lanes, whether it uses staged
 * attachments and whether it changes the snapshot. The last test covers the choice between holding
 * a message and entering it, which depends on agent status and send mode. The tests share no
 * state; small helpers build the nested requests and references, so a test spells out just the
 * parts it checks.
 */
#include <gtest/gtest.h>

#include "CommandFixtures.hpp"
#include "core/commands/Command.hpp"
#include "panexkit/generated/PanexCodersAgentPane.hpp"
#include "panexkit/generated/PanexRequests.hpp"

namespace tolvan {
namespace {

using testing::promptCommand;

// The pane goes into the fingerprint because an answer action has no pane member of its own. The
// lanes test relies on this when it expects "w9" back from the action.
AnswerRequest answerRequest(const std::string& pane) {
    AnswerRequest request;
    request.fingerprint = Fingerprint{"m1", pane, 4, AttentionKind::question, "9f"};
    request.choice = "Yes";
    return request;
}

// Name and type are parameters because CommandImage::fromStaged copies both onto the image, which
// DerivedFlags checks. The other members are fixed, so two references differ in nothing else.
StagedAttachmentReference stagedReference(const std::string& name, const std::string& type) {
    StagedAttachmentReference reference;
    reference.id = "s";
    reference.artifactID = "a";
    reference.path = "/data/attachments/artifacts/a";
    reference.name = name;
    reference.type = type;
    reference.size = 3;
    reference.sha256 = std::string(64, '0');
    return reference;
}

// Takes text rather than a built JSON value, so a case can hold shapes the encoder would not
// write, such as two action names at once.
CommandAction readAction(std::string_view text) {
    return CommandAction::decode(JSON::parse(text));
}

TEST(CommandModel, PromptIsWrittenWithEmptyImagesAndWithoutAbsentMembers) {
    Command command = promptCommand("c1", "w1");
    // Members are compared as exact text, in alphabetical order. The empty images array must be
    // written because the decoder refuses a prompt without one, while unset optional members leave
    // no trace, not even a null.
    EXPECT_EQ(command.action.encode().serialized(),
              R"({"prompt":{"images":[],"mode":"after_turn","pane":"w1","text":"hi"}})");
    EXPECT_EQ(command.encode().serialized(),
              R"({"action":{"prompt":{"images":[],"mode":"after_turn","pane":"w1","text":"hi"}},)"
              R"("id":"c1"})");
    EXPECT_EQ(Command::decode(command.encode()), command);

    // The same rule for input: the unset text and edit vanish, but the empty key list stays
    // because reading requires it.
    Command input{"c2", CommandActions::Input{"w1", std::nullopt, {}, std::nullopt}, std::nullopt};
    EXPECT_EQ(input.action.encode().serialized(), R"({"input":{"keys":[],"pane":"w1"}})");
}

TEST(CommandModel, EveryCaseReadsBackEqual) {
    ReviewTarget target{"w1", "s-1", "claude"};
    PromptEdit edit{"a", "b/c", "L1", true, false};
    // One entry for each action the test covers, with optional members set in some and left out in
    // others. The last member of each entry is the expected review target, set for "4" alone. The
    // inline image passes an explicit length of 3, since its first byte is zero and a plain
    // literal would end there.
    std::vector<Command> commands = {
        {"1", CommandActions::Panex{"pane.close", JSON::Object{{"pane_id", "w2"}}}, std::nullopt},
        {"2", CommandActions::BeginPromptEditor{"w1"}, std::nullopt},
        {"3", CommandActions::Input{"w1", "t", {"enter", "ctrl+c"}, edit}, std::nullopt},
        {"4",
         CommandActions::Prompt{
             "w1",
             "text",
             "typed",
             SendMode::steerNow,
             {CommandImage::inlineData(std::string("\x00\xff\x10", 3), "png", "a.png"),
              CommandImage::fromStaged(stagedReference("b.jpg", "jpeg"))},
             "L2",
             true},
         target},
        {"5", CommandActions::Answer{answerRequest("w3"), {}}, std::nullopt},
        {"6", CommandActions::SwapAgent{"w1", "codex", "claude", "s"}, std::nullopt},
        {"7", CommandActions::PrepareAgentSwap{"w1", "codex", "claude", std::nullopt},
         std::nullopt},
        {"8", CommandActions::ConfirmAgentSwap{"w1", "/d/handoffs/X"}, std::nullopt},
        {"9", CommandActions::CancelAgentSwap{"w1", "/d/handoffs/X"}, std::nullopt},
        {"10", CommandActions::AgentSwapStatus{"w1", "/d/handoffs/X/swap.json"}, std::nullopt},
        {"11", CommandActions::Shell{"make", "w1"}, std::nullopt},
        {"12", CommandActions::SendNow{"4"}, std::nullopt},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.id);
        JSON json = command.encode();
        // Goes through serialized text instead of decoding the JSON value directly, so string
        // escaping and parsing are part of the round trip.
        EXPECT_EQ(Command::decode(JSON::parse(json.serialized())), command);
    }
    // Slashes stay bare and bytes are padded Base64.
    std::string text = commands[3].encode().serialized();
    // Index 3 is the command with id "4". Its bytes 00 ff 10 split into the six-bit groups 0, 15,
    // 60 and 16, which are the letters A, P, 8 and Q. Three bytes fill four letters exactly, so no
    // "=" follows.
    EXPECT_NE(text.find(R"("data":"AP8Q")"), std::string::npos) << text;
    EXPECT_NE(commands[2].encode().serialized().find(R"("to":"b/c")"), std::string::npos);
}

TEST(CommandModel, ActionNeedsExactlyOneCaseName) {
    // The three texts hold no name, one unknown name and two known names. An unknown name counts
    // as none, so the second fails just like the first.
    for (const char* text :
         {R"({})", R"({"other":{}})", R"({"sendNow":{"message":"a"},"shell":{"command":"x"}})"}) {
        SCOPED_TRACE(text);
        // A plain try block is used because the message is compared as well as the type. FAIL
        // leaves the whole test, so a text that is wrongly accepted stops the later ones from
        // running.
        try {
            readAction(text);
            FAIL() << "read an action from " << text;
        } catch (const JSONError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // Unknown members are skipped both inside the case and beside it, even when null. Three outer
    // names are present here, but one is known, so the count is still one.
    EXPECT_EQ(readAction(R"({"sendNow":{"message":"a","x":1},"y":2,"z":null})"),
              CommandAction(CommandActions::SendNow{"a"}));
}

TEST(CommandModel, MissingNullOrMistypedRequiredMembersFailTheRead) {
    // In order: images missing, an unknown mode, a null text, keys missing, a key that is a
    // number, params as an array, an answer without its fingerprint, a staged reference with
    // nothing but an id, and data that is not Base64. Each text differs from a readable action in
    // one respect, so a failure points at one rule.
    for (
        const char* text : {
            R"({"prompt":{"pane":"w","text":"t","mode":"after_turn"}})",
            R"({"prompt":{"pane":"w","text":"t","mode":"later","images":[]}})",
            R"({"prompt":{"pane":"w","text":null,"mode":"after_turn","images":[]}})",
            R"({"input":{"pane":"w"}})",
            R"({"input":{"pane":"w","keys":[1]}})",
            R"({"panex":{"method":"pane.close","params":[]}})",
            R"({"answer":{"_0":{"choice":"a"},"images":[]}})",
            R"({"prompt":{"pane":"w","text":"t","mode":"after_turn","images":[{"staged":{"id":"x"},"type":"png"}]}})",
            R"({"prompt":{"pane":"w","text":"t","mode":"after_turn","images":[{"data":"@@@@","type":"png"}]}})",
        }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(readAction(text), JSONError);
    }
    // Null optional members read as absent.
    EXPECT_EQ(readAction(R"({"shell":{"command":"x","pane":null}})"),
              CommandAction(CommandActions::Shell{"x", std::nullopt}));
}

TEST(CommandModel, ReplyResultNullIsWrittenAndReadsBackAbsent) {
    // JSON() is a result that is present and holds null, which is different from std::nullopt. It
    // is written as "result":null, while the unset last member is left out.
    CommandReply reply{"c", CommandReply::Status::done, JSON(), std::nullopt};
    EXPECT_EQ(reply.encode().serialized(), R"({"id":"c","result":null,"status":"done"})");
    CommandReply read = CommandReply::decode(reply.encode());
    // Null reads as absent, so this reply does not compare equal to itself after a round trip.
    // Code that must tell "no result" from "null result" cannot do so after decoding.
    EXPECT_FALSE(read.result.has_value());
    EXPECT_THROW(CommandReply::decode(JSON::parse(R"({"id":"c","status":"finished"})")), JSONError);
    // Held is the one status here that leaves the command open. Queued counts as final along with
    // done and failed.
    EXPECT_FALSE(CommandReply::held("c").isFinal());
    for (auto status :
         {CommandReply::Status::queued, CommandReply::Status::done, CommandReply::Status::failed})
        EXPECT_TRUE((CommandReply{"c", status, std::nullopt, std::nullopt}.isFinal()));
}

// A pane and a lane are separate answers: an action may name a pane in its members and still
// report none. Actions without a reported pane fall into the layout lane in these cases.
TEST(CommandModel, TargetPaneAndLanes) {
    using L = CommandLane;
    struct Case {
        const char* name;
        CommandAction action;
        std::optional<std::string> pane;
        std::vector<CommandLane> lanes;
    };
    // Closing a pane takes two lanes, layout and the pane's own. A numeric pane_id is no error but
    // yields no pane, so the pane lane drops out. For pane.focus the pane_id is ignored, and a
    // shell's "w1" is not reported as its pane either.
    std::vector<Case> cases = {
        {"close with text pane",
         CommandActions::Panex{"pane.close", JSON::Object{{"pane_id", "w2"}}},
         "w2",
         {L::layout(), L::forPane("w2")}},
        {"close with numeric pane",
         CommandActions::Panex{"pane.close", JSON::Object{{"pane_id", 2}}},
         std::nullopt,
         {L::layout()}},
        {"other method",
         CommandActions::Panex{"pane.focus", JSON::Object{{"pane_id", "w2"}}},
         std::nullopt,
         {L::layout()}},
        {"shell with pane", CommandActions::Shell{"make", "w1"}, std::nullopt, {L::layout()}},
        {"send now", CommandActions::SendNow{"x"}, std::nullopt, {L::layout()}},
        {"answer", CommandActions::Answer{answerRequest("w9"), {}}, "w9", {L::forPane("w9")}},
        {"prompt", promptCommand("p", "w4").action, "w4", {L::forPane("w4")}},
        {"swap status", CommandActions::AgentSwapStatus{"w5", "x"}, "w5", {L::forPane("w5")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.action.pane(), c.pane);
        // The vectors are compared element by element, so the order counts too: layout comes
        // before the pane lane.
        EXPECT_EQ(c.action.lanes(), c.lanes);
    }
}

TEST(CommandModel, DerivedFlags) {
    CommandImage staged = CommandImage::fromStaged(stagedReference("n", "t"));
    EXPECT_EQ(staged.name, "n");
    EXPECT_EQ(staged.type, "t");
    EXPECT_FALSE(staged.data.has_value());
    EXPECT_TRUE(staged.requiresStagedFiles());

    // Copied by value on purpose: as() returns a pointer into a temporary command that is gone at
    // the end of this statement.
    CommandActions::Prompt prompt = *promptCommand("p").action.as<CommandActions::Prompt>();
    prompt.images = {CommandImage::inlineData("abc", "png")};
    EXPECT_FALSE(CommandAction(prompt).usesStagedAttachments());
    // One staged image among inline ones is enough to turn the flag on; the inline image added
    // before it left the flag off.
    prompt.images.push_back(staged);
    EXPECT_TRUE(CommandAction(prompt).usesStagedAttachments());
    EXPECT_TRUE(CommandAction(CommandActions::Answer{answerRequest("w"), {staged}})
                    .usesStagedAttachments());

    EXPECT_TRUE(CommandAction(prompt).changesSnapshot());
    EXPECT_TRUE(CommandAction(CommandActions::Shell{"x", std::nullopt}).changesSnapshot());
    // Sending keys, asking for a swap status, sending a held message now and opening the prompt
    // editor count as leaving the snapshot alone, unlike the prompt and shell above.
    EXPECT_FALSE(CommandAction(CommandActions::Input{"w", {}, {}, {}}).changesSnapshot());
    EXPECT_FALSE(CommandAction(CommandActions::AgentSwapStatus{"w", "p"}).changesSnapshot());
    EXPECT_FALSE(CommandAction(CommandActions::SendNow{"x"}).changesSnapshot());
    EXPECT_FALSE(CommandAction(CommandActions::BeginPromptEditor{"w"}).changesSnapshot());
}

TEST(CommandModel, TypedMultiplexerRequestBecomesAPanexAction) {
    panex::PaneCloseRequest request;
    request.params.paneId = "w7";
    CommandAction action = CommandAction::panex(request);
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(action.as<CommandActions::Panex>(), nullptr);
    EXPECT_EQ(action.as<CommandActions::Panex>()->method, "pane.close");
    // pane() finds the id in the params as text, so the typed request's paneId has to be written
    // under pane_id as a string.
    EXPECT_EQ(action.pane(), "w7");
}

TEST(AgentDelivery, HoldsOnlyAfterTurnWhileWorkingOrBlocked) {
    using S = panex::AgentStatus;
    for (AgentKind kind : {AgentKind::claude, AgentKind::codex, AgentKind::other}) {
        // While the agent is busy the mode decides: afterTurn holds and steerNow enters. The agent
        // kind makes no difference in the outer loop.
        for (S::Case busy : {S::Case::working, S::Case::blocked}) {
            EXPECT_EQ(AgentDeliveries::choose(kind, busy, SendMode::afterTurn),
                      AgentDelivery::hold);
            EXPECT_EQ(AgentDeliveries::choose(kind, busy, SendMode::steerNow),
                      AgentDelivery::enter);
        }
        // Unknown and unrecognised statuses enter at once, although isFree below calls them not
        // free. Hold therefore cannot be replaced by the negation of isFree.
        for (S status :
             {S(S::Case::done), S(S::Case::idle), S(S::Case::unknown), S::catchAll("thinking")})
            EXPECT_EQ(AgentDeliveries::choose(kind, status, SendMode::afterTurn),
                      AgentDelivery::enter);
    }
    EXPECT_TRUE(AgentDeliveries::isFree(S::Case::done));
    EXPECT_TRUE(AgentDeliveries::isFree(S::Case::idle));
    // Status text is matched exactly: "idle " with a trailing space stays a catch-all value and
    // does not count as idle.
    for (S status :
         {S(S::Case::blocked), S(S::Case::working), S(S::Case::unknown), S::catchAll("idle ")})
        EXPECT_FALSE(AgentDeliveries::isFree(status));
}

} // namespace
} // namespace tolvan
