/*
 * Checks how an agent record is built from loose JSON, typed agent info or plain pane info, and
 * how it is written to and read from its own JSON form. Reading loose JSON is forgiving: only a
 * string pane_id is required, and the rest has fallbacks. Decoding the own form is strict and
 * throws JSONError when a required member is missing or has the wrong type. Title, kind and
 * display name are worked out from the stored members, so many tests set a few members and check
 * what is derived.
 */
#include "core/panex/PanexAgent.hpp"

#include "panexkit/generated/PanexTypesAgentPane.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

// Numbers read from outside are clamped into -2^53..2^53, where JSON holds every integer.
constexpr std::int64_t agentExactLimit = std::int64_t{1} << 53;
using Case = panex::AgentStatus::Case;

namespace {

// Empty when fromJSON rejects the object; tests that expect a record must check it or be sure of
// the pane_id before dereferencing.
std::optional<PanexAgent> fromText(const char* text) {
    return PanexAgent::fromJSON(JSON::parse(text));
}

// Leaves the terminal title, session and counters unset, so each test adds just what it examines.
// The name is set so that a test can show when a pane label wins over it.
panex::AgentInfo agentInfo() {
    panex::AgentInfo info{};
    info.paneId = "p1";
    info.workspaceId = "w1";
    info.tabId = "t1";
    info.agent = "claude";
    info.agentStatus = panex::AgentStatus(Case::idle);
    info.focused = true;
    info.revision = 12;
    info.name = "agent name";
    return info;
}

} // namespace

TEST(PanexAgent, AnObjectWithOnlyAPaneIdTakesEveryFallback) {
    std::optional<PanexAgent> agent = fromText(R"({"pane_id": "p9"})");
    ASSERT_TRUE(agent);
    // Starts from a default record, so the equality below also proves that members not listed here
    // keep their defaults.
    PanexAgent expected;
    expected.paneID = "p9";
    expected.agent = "unknown";
    expected.status = panex::AgentStatus(Case::unknown);
    expected.shell = true;
    EXPECT_EQ(*agent, expected);
    EXPECT_EQ(agent->title(), "");
    EXPECT_EQ(agent->effectiveDisplayName(), "Agent");
    EXPECT_FALSE(agent->isAgent());
    // Missing readiness flags do not hold a pane back.
    EXPECT_TRUE(agent->isReady());

    // A pane_id of the wrong type is rejected just like an absent one; it is not converted to
    // text.
    EXPECT_FALSE(fromText(R"({"pane_id": 3})"));
    EXPECT_FALSE(fromText(R"({})"));
}

TEST(PanexAgent, AgentNameFromTheObject) {
    struct Row {
        const char* json;
        const char* agent;
        std::optional<bool> shell;
    } rows[] = {
        {R"({"pane_id": "p", "agent": null})", "unknown", std::nullopt},
        {R"({"pane_id": "p", "agent": ""})", "", std::nullopt},
        {R"({"pane_id": "p", "agent_session": {"source": "panex:codex"}})", "codex", true},
        {R"({"pane_id": "p", "agent_session": {"source": "other:codex"}})", "unknown", true},
        {R"({"pane_id": "p", "agent_session": {"agent": "", "source": "panex:codex"}})", "", true},
        {R"({"pane_id": "p", "agent_session": "panex:codex"})", "unknown", true},
    };
    // The name comes from "agent", then from the session's own agent, then from a source starting
    // with "panex:", so "panex:codex" gives codex but "other:codex" gives unknown. An empty string
    // counts as an answer and ends the search. The shell flag depends on the "agent" key alone: it
    // is unset when the key is present, even as null, and true otherwise, even if the session
    // supplied a name.
    for (const Row& row : rows) {
        std::optional<PanexAgent> agent = fromText(row.json);
        ASSERT_TRUE(agent) << row.json;
        EXPECT_EQ(agent->agent, row.agent) << row.json;
        EXPECT_EQ(agent->shell, row.shell) << row.json;
    }
    EXPECT_EQ(fromText(R"({"pane_id": "p", "agent_session": {"source": "panex:codex"}})")->kind(),
              AgentKind::codex);
}

TEST(PanexAgent, ReadsEveryMemberOfAFullObject) {
    std::optional<PanexAgent> agent = fromText(R"({
        "pane_id": "p1", "workspace_id": "w1", "tab_id": "t1", "agent": "codex",
        "agent_status": "done", "terminal_title": "\u280B working", "terminal_title_stripped": "working",
        "cwd": "/src/app/", "foreground_cwd": "/src/app/sub", "focused": true, "revision": 7.9,
        "state_change_seq": 4, "completion_seq": -0.5, "restore_error": "lost",
        "name": "named", "label": "labelled",
        "agent_session": {"agent": "codex", "kind": "path", "source": "panex:hook", "value": "/s.jsonl"},
        "interactive_ready": true, "launch_pending": false, "display_agent": "Codex CLI",
        "state_labels": {"a": "x", "b": 2}
    })");
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->status.kind, Case::working); // reconciled on the unstripped title
    EXPECT_EQ(agent->terminalTitle, "working");   // the stripped one is kept
    // Fractions are cut toward zero: 7.9 becomes 7, and the -0.5 checked next becomes 0, where
    // rounding down would give -1.
    EXPECT_EQ(agent->revision, 7);
    EXPECT_EQ(agent->completionSeq, 0);
    EXPECT_EQ(agent->stateChangeSeq, 4);
    // The object carries both a name and a label, and the name wins.
    EXPECT_EQ(agent->name, "named");
    EXPECT_EQ(agent->sessionID, "/s.jsonl");
    EXPECT_EQ(agent->sessionSource, "panex:hook");
    EXPECT_EQ(agent->sessionKind, panex::AgentSessionRefKind::fromText("path"));
    // The label with the number 2 is dropped without affecting its neighbour.
    EXPECT_EQ(agent->stateLabels, (std::map<std::string, std::string>{{"a", "x"}}));
    EXPECT_EQ(agent->shell, std::nullopt);
    EXPECT_EQ(agent->foregroundCwd, "/src/app/sub");
    EXPECT_EQ(agent->title(), "named");
    // A known kind uses its own display name, so the reported "Codex CLI" is ignored.
    EXPECT_EQ(agent->effectiveDisplayName(), "Codex");
}

TEST(PanexAgent, HugeNumbersAreClampedAndSurviveTheOwnForm) {
    // All three values lie outside the 64-bit integer range; even 9.3e18 is just above its maximum
    // of about 9.22e18. Converting such a double directly would be undefined behaviour, so
    // clamping has to come first.
    std::optional<PanexAgent> agent = fromText(
        R"({"pane_id": "p", "revision": 1e300, "state_change_seq": -1e300, "completion_seq": 9.3e18})");
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->revision, agentExactLimit);
    EXPECT_EQ(agent->completionSeq, agent->revision);
    EXPECT_EQ(agent->stateChangeSeq, -agentExactLimit);
    // The clamped limits must come back unchanged, which holds because a double represents 2^53
    // exactly.
    EXPECT_EQ(PanexAgent::decode(agent->encode()), *agent);
}

TEST(PanexAgent, TitleFallsBackToTheLastFolder) {
    struct Row {
        std::optional<std::string> name, terminalTitle;
        std::string cwd, title;
    } rows[] = {
        {"n", "t", "/a/b", "n"},
        {"", "t", "/a/b", "t"},
        {std::nullopt, "\u270B Set up the release", "/a/b", "Set up the release"},
        {std::nullopt, "\u2733", "/a/b", "b"}, // nothing but the status glyph
        {std::nullopt, "", "/a/b/", "b"},
        {std::nullopt, std::nullopt, "/", "/"},
        {std::nullopt, std::nullopt, "///", "/"},
        {std::nullopt, std::nullopt, "rel", "rel"},
        {std::nullopt, std::nullopt, "", ""},
    };
    // The order is name, then terminal title without its status glyph, then the last folder of
    // cwd. An empty candidate is passed over, so a title holding only the asterisk falls through
    // to "b". Trailing slashes are ignored, but a path made only of slashes still gives "/".
    for (const Row& row : rows) {
        PanexAgent agent;
        agent.name = row.name;
        agent.terminalTitle = row.terminalTitle;
        agent.cwd = row.cwd;
        EXPECT_EQ(agent.title(), row.title) << row.cwd;
    }
}

TEST(PanexAgent, DisplayNameOfUnknownAgents) {
    PanexAgent agent;
    agent.agent = "aider";
    EXPECT_EQ(agent.kind(), AgentKind::other);
    EXPECT_EQ(agent.effectiveDisplayName(), "Agent");
    // The reported display name is used only for kinds outside the known set; once the agent is
    // "opencode" below, this value no longer shows.
    agent.displayAgent = "Aider";
    EXPECT_EQ(agent.effectiveDisplayName(), "Aider");
    agent.agent = "opencode";
    EXPECT_EQ(agent.effectiveDisplayName(), "OpenCode");
    // Matching is case-sensitive, so "Claude" is not the known "claude".
    agent.agent = "Claude";
    EXPECT_EQ(agent.kind(), AgentKind::other);
}

TEST(PanexAgent, FromAgentInfoPrefersThePaneLabelAndTheStrippedTitle) {
    panex::AgentInfo info = agentInfo();
    info.terminalTitle = "\u2733 Claude";
    info.terminalTitleStripped = "Claude";
    info.agentStatus = panex::AgentStatus(Case::unknown);
    panex::PaneInfo pane{};
    pane.paneId = "p1";
    pane.label = "pane label";
    pane.restoreError = "restore failed";

    PanexAgent agent = PanexAgent::fromAgentInfo(info, &pane);
    EXPECT_EQ(agent.name, "pane label");
    EXPECT_EQ(agent.restoreError, "restore failed");
    EXPECT_EQ(agent.terminalTitle, "Claude");
    // The status is settled from the raw title, whose asterisk turns unknown into idle. The
    // stripped title, which is the one stored, has no glyph left and would leave it unknown.
    EXPECT_EQ(agent.status.kind, Case::idle);
    // An unreported state change counter is stored as -1, not as an empty optional, so it stays
    // distinct from a real count of 0.
    EXPECT_EQ(agent.stateChangeSeq, -1);
    EXPECT_EQ(agent.shell, std::nullopt);

    // Without a pane there is no label to prefer, so the agent's own name is used and no restore
    // error is set.
    PanexAgent alone = PanexAgent::fromAgentInfo(info);
    EXPECT_EQ(alone.name, "agent name");
    EXPECT_EQ(alone.restoreError, std::nullopt);
}

TEST(PanexAgent, TypedConstructorsSkipEmptyNames) {
    panex::AgentInfo info = agentInfo();
    // Unlike fromJSON, the typed path passes over empty names: both the agent and the session's
    // agent are empty here, so "grok" is taken from the source.
    info.agent = "";
    info.agentSession = panex::AgentSessionInfo{"", panex::AgentSessionRefKind::fromText("id"),
                                                "panex:grok", "sess-1"};
    PanexAgent agent = PanexAgent::fromAgentInfo(info);
    EXPECT_EQ(agent.agent, "grok");
    EXPECT_EQ(agent.sessionID, "sess-1");
    EXPECT_EQ(agent.sessionKind, panex::AgentSessionRefKind::fromText("id"));
    EXPECT_EQ(agent.shell, std::nullopt); // the name was reported, though empty

    // Now no name is reported at all, which marks the pane as a shell; the empty string above did
    // not.
    info.agent.reset();
    info.agentSession.reset();
    agent = PanexAgent::fromAgentInfo(info);
    EXPECT_EQ(agent.agent, "unknown");
    EXPECT_EQ(agent.shell, true);

    info.agentStatus = panex::AgentStatus::catchAll("sleeping");
    EXPECT_EQ(PanexAgent::fromAgentInfo(info).status.kind, Case::unknown);
}

TEST(PanexAgent, FromPaneInfoLeavesTheAgentCountersOut) {
    panex::PaneInfo pane{};
    pane.paneId = "p2";
    pane.workspaceId = "w";
    pane.tabId = "t";
    pane.agentStatus = panex::AgentStatus(Case::working);
    pane.label = "shell";
    pane.cwd = "/home/me";
    // A pane without an agent name counts as a shell, yet its reported status is kept. The
    // counters that pane info does not supply stay at -1 or unset.
    PanexAgent agent = PanexAgent::fromPaneInfo(pane);
    EXPECT_EQ(agent.name, "shell");
    EXPECT_EQ(agent.shell, true);
    EXPECT_EQ(agent.stateChangeSeq, -1);
    EXPECT_EQ(agent.completionSeq, std::nullopt);
    EXPECT_EQ(agent.interactiveReady, std::nullopt);
    EXPECT_EQ(agent.status.kind, Case::working);
    EXPECT_EQ(agent.title(), "shell");
}

TEST(PanexAgent, OwnJSONRoundTripsAndKeepsUnknownStatuses) {
    PanexAgent agent = *fromText(R"({"pane_id": "p", "agent": "claude", "agent_status": "idle",
        "agent_session": {"kind": "cloud", "source": "s", "value": "v"},
        "state_labels": {"phase": "plan"}, "completion_seq": 3})");
    EXPECT_EQ(PanexAgent::decode(agent.encode()), agent);
    JSON encoded = agent.encode();
    // A session kind outside the known set is written with its original text, so nothing is lost
    // on the round trip.
    EXPECT_EQ(*encoded.member("sessionKind")->asString(), "cloud");
    // Unset optional members are left out of the object, not written as null.
    EXPECT_EQ(encoded.member("name"), nullptr);
    EXPECT_EQ(encoded.member("shell"), nullptr);

    agent.completionSeq.reset();
    EXPECT_EQ(agent.encode().member("completionSeq"), nullptr);

    // Decoding must accept a status outside the known set, a member it does not know, and null for
    // an optional member.
    JSON newer = agent.encode();
    newer.asObject()->insert_or_assign("status", "sleeping");
    newer.asObject()->insert_or_assign("futureMember", 1);
    newer.asObject()->insert_or_assign("name", nullptr);
    PanexAgent decoded = PanexAgent::decode(newer);
    // The own form keeps the unrecognised status text, while fromAgentInfo reduces the same word
    // to unknown.
    EXPECT_EQ(decoded.status, panex::AgentStatus::catchAll("sleeping"));
    EXPECT_EQ(decoded.name, std::nullopt);

    for (const char* key : {"paneID", "workspaceID", "tabID", "agent", "status", "cwd", "focused",
                            "revision", "stateChangeSeq"}) {
        // Each pass erases one key from a fresh copy, so the exception can only come from that
        // key.
        JSON missing = agent.encode();
        missing.asObject()->erase(key);
        EXPECT_THROW(PanexAgent::decode(missing), JSONError) << key;
    }
    JSON wrongType = agent.encode();
    wrongType.asObject()->insert_or_assign("focused", "yes");
    EXPECT_THROW(PanexAgent::decode(wrongType), JSONError);
}

TEST(PanexAgent, EqualityComparesStateLabels) {
    // The two records differ only in the value under "k", so comparing keys alone would wrongly
    // find them equal.
    PanexAgent a = *fromText(R"({"pane_id": "p", "state_labels": {"k": "1"}})");
    PanexAgent b = *fromText(R"({"pane_id": "p", "state_labels": {"k": "2"}})");
    EXPECT_NE(a, b);
}

TEST(AgentKind, RawValuesAndDisplayNames) {
    EXPECT_EQ(agentKindFromRawValue("opencode"), AgentKind::opencode);
    EXPECT_FALSE(agentKindFromRawValue("OpenCode"));
    EXPECT_EQ(displayName(AgentKind::claude), "Claude Code");
    EXPECT_EQ(displayName(AgentKind::other), "Agent");
    EXPECT_EQ(decodeAgentKind(encodeAgentKind(AgentKind::agy)), AgentKind::agy);
    // Decoding a kind throws for an unlisted name, whereas PanexAgent::kind() maps the same
    // "aider" to other.
    EXPECT_THROW(decodeAgentKind("aider"), JSONError);
    EXPECT_THROW(decodeAgentKind(3), JSONError);
}
