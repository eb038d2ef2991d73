/*
 * Checks how workspaces and tabs are read, stored and arranged. Each model has two JSON forms:
 * fromJSON reads the multiplexer's object leniently, filling gaps with fallbacks, while encode and
 * decode use the system's own form, where a missing required member throws. The tests also cover
 * the attention state derived from a workspace's tokens. WorkspaceHierarchy then takes a list of
 * workspaces and nests linked worktrees under the main checkout of the same repository.
 */
#include "core/panex/PanexWorkspace.hpp"
#include "core/panex/PanexTab.hpp"
#include "core/panex/WorkspaceHierarchy.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

// Numbers read from outside are clamped into -2^53..2^53, where JSON holds every integer.
constexpr std::int64_t workspaceExactLimit = std::int64_t{1} << 53;
using Case = panex::AgentStatus::Case;

namespace {

std::optional<PanexWorkspace> workspaceFrom(const char* text) {
    return PanexWorkspace::fromJSON(JSON::parse(text));
}

// The workspace's own status is done, so a row that yields done without a matching token shows the
// fallback at work.
PanexWorkspace withTokens(std::map<std::string, std::string> tokens) {
    PanexWorkspace workspace;
    workspace.workspaceID = "w";
    workspace.status = panex::AgentStatus(Case::done);
    workspace.tokens = std::move(tokens);
    return workspace;
}

// Without a repository key the workspace gets no worktree at all, and `linked` has no effect.
PanexWorkspace inRepository(std::string id, std::optional<std::string> repoKey, bool linked) {
    PanexWorkspace workspace;
    workspace.workspaceID = std::move(id);
    if (repoKey)
        workspace.worktree =
            panex::WorkspaceWorktreeInfo{"/checkout", linked, *repoKey, "repo", "/repo"};
    return workspace;
}

} // namespace

// The identifier is the one member that cannot be missing, and it also serves as the label. An
// identifier that is not a string gives no workspace.
TEST(PanexWorkspace, AnObjectWithOnlyAnIdentifierTakesEveryFallback) {
    std::optional<PanexWorkspace> workspace = workspaceFrom(R"({"workspace_id": "w3"})");
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->number, 0);
    EXPECT_EQ(workspace->label, "w3");
    EXPECT_EQ(workspace->status.kind, Case::unknown);
    EXPECT_EQ(workspace->paneCount, 0);
    EXPECT_EQ(workspace->tabCount, 0);
    EXPECT_TRUE(workspace->tokens.empty());
    EXPECT_FALSE(workspace->activeTabID);
    EXPECT_FALSE(workspace->worktree);
    EXPECT_FALSE(workspaceFrom(R"({"workspace_id": 3})"));
}

// The odd values show the lenient reading: 2.7 is cut to 2, 1e300 is clamped to 2^53, the token
// "n" is dropped because 4 is not a string, and "sleeping" becomes unknown.
TEST(PanexWorkspace, ReadsTheMultiplexerObject) {
    std::optional<PanexWorkspace> workspace = workspaceFrom(R"({
        "workspace_id": "w1", "number": 2.7, "label": "api", "agent_status": "sleeping",
        "pane_count": 3, "tab_count": 1e300, "tokens": {"space_idle": "Idle", "n": 4},
        "active_tab_id": "t1",
        "worktree": {"checkout_path": "/c", "is_linked_worktree": true, "repo_key": "k",
                     "repo_name": "r", "repo_root": "/r"}
    })");
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->number, 2);
    EXPECT_EQ(workspace->status.kind, Case::unknown);
    EXPECT_EQ(workspace->tabCount, workspaceExactLimit);
    // The clamped count is one that JSON holds exactly, so the workspace survives its own form
    // unchanged.
    EXPECT_EQ(PanexWorkspace::decode(workspace->encode()), *workspace);
    EXPECT_EQ(workspace->tokens, (std::map<std::string, std::string>{{"space_idle", "Idle"}}));
    EXPECT_EQ(workspace->activeTabID, "t1");
    EXPECT_EQ(workspace->worktree, (panex::WorkspaceWorktreeInfo{"/c", true, "k", "r", "/r"}));
}

// Bad worktree data costs just the worktree; the workspace itself is still read. The rows lack the
// repository key, use a plain string, and give the linked flag as text.
TEST(PanexWorkspace, AWorktreeThatDoesNotDecodeIsDropped) {
    const char* broken[] = {
        R"({"workspace_id": "w", "worktree": {"checkout_path": "/c", "is_linked_worktree": true, "repo_name": "r", "repo_root": "/r"}})",
        R"({"workspace_id": "w", "worktree": "/c"})",
        R"({"workspace_id": "w", "worktree": {"checkout_path": "/c", "is_linked_worktree": "yes", "repo_key": "k", "repo_name": "r", "repo_root": "/r"}})",
    };
    for (const char* text : broken) {
        std::optional<PanexWorkspace> workspace = workspaceFrom(text);
        ASSERT_TRUE(workspace) << text;
        EXPECT_FALSE(workspace->worktree) << text;
    }
}

// The state follows a fixed priority, not the order of the tokens: blocked beats idle, and working
// beats done. An empty token is passed over, so the second row moves on to idle. The label is the
// text of the token that won, and there is none when the workspace's own status is used.
TEST(PanexWorkspace, AttentionStateWalksThePriorityOrder) {
    struct Row {
        std::map<std::string, std::string> tokens;
        Case state;
        std::optional<std::string> label;
    } rows[] = {
        {{{"space_idle", "Idle 2"}, {"space_blocked", "Needs you"}}, Case::blocked, "Needs you"},
        {{{"space_idle", "Idle 2"}, {"space_blocked", ""}}, Case::idle, "Idle 2"},
        {{{"space_working", "Busy"}, {"space_done", "Done"}}, Case::working, "Busy"},
        {{{"space_unknown", "?"}}, Case::unknown, "?"},
        {{}, Case::done, std::nullopt}, // no token: the workspace's own status
        {{{"space_napping", "zz"}}, Case::done, std::nullopt},
    };
    for (const Row& row : rows) {
        PanexWorkspace workspace = withTokens(row.tokens);
        EXPECT_EQ(workspace.attentionState().kind, row.state);
        EXPECT_EQ(workspace.attentionLabel(), row.label);
    }
    EXPECT_TRUE(withTokens({{"space_kind", "header"}}).isHeader());
    EXPECT_FALSE(withTokens({{"space_kind", "Header"}}).isHeader());
    EXPECT_FALSE(withTokens({}).isHeader());
}

TEST(PanexWorkspace, FromWorkspaceInfoMapsFieldByField) {
    panex::WorkspaceInfo info{};
    info.workspaceId = "w";
    info.number = 4;
    info.label = "four";
    // A status name kept as a catch-all is folded into plain unknown by the conversion.
    info.agentStatus = panex::AgentStatus::catchAll("sleeping");
    info.paneCount = 2;
    info.tabCount = 1;
    info.activeTabId = "t";
    PanexWorkspace workspace = PanexWorkspace::fromWorkspaceInfo(info);
    EXPECT_EQ(workspace.status.kind, Case::unknown);
    EXPECT_TRUE(workspace.tokens.empty());
    EXPECT_EQ(workspace.activeTabID, "t");
    EXPECT_EQ(workspace.label, "four");
    EXPECT_EQ(workspace.number, 4);
}

// The system's own form has camelCase keys, but the nested worktree keeps the multiplexer's
// snake_case names. Both sides of the round trip depend on that mix.
TEST(PanexWorkspace, OwnJSONKeepsTheWorktreeInSnakeCase) {
    PanexWorkspace workspace = *workspaceFrom(R"({"workspace_id": "w", "agent_status": "idle",
        "tokens": {"space_kind": "header"},
        "worktree": {"checkout_path": "/c", "is_linked_worktree": false, "repo_key": "k",
                     "repo_name": "r", "repo_root": "/r"}})");
    JSON encoded = workspace.encode();
    EXPECT_EQ(
        encoded.serialized(),
        R"({"label":"w","number":0,"paneCount":0,"status":"idle","tabCount":0,"tokens":{"space_kind":"header"},"workspaceID":"w","worktree":{"checkout_path":"/c","is_linked_worktree":false,"repo_key":"k","repo_name":"r","repo_root":"/r"}})");
    EXPECT_EQ(PanexWorkspace::decode(encoded), workspace);

    workspace.worktree.reset();
    // Unlike fromJSON, decode keeps an unrecognized status under its name, so a catch-all comes
    // back equal.
    workspace.status = panex::AgentStatus::catchAll("sleeping");
    EXPECT_EQ(PanexWorkspace::decode(workspace.encode()), workspace);
    // An absent tab is left out of the object; member gives a null pointer, not a JSON null.
    EXPECT_EQ(workspace.encode().member("activeTabID"), nullptr);

    for (const char* key :
         {"workspaceID", "number", "label", "status", "paneCount", "tabCount", "tokens"}) {
        // Encoded afresh on each turn, so exactly one key is missing at a time.
        JSON missing = workspace.encode();
        missing.asObject()->erase(key);
        EXPECT_THROW(PanexWorkspace::decode(missing), JSONError) << key;
    }
    // The own form is strict here: an incomplete worktree throws, where fromJSON would drop it.
    JSON badWorktree = workspace.encode();
    badWorktree.asObject()->insert_or_assign("worktree", JSON::object({{"repo_key", "k"}}));
    EXPECT_THROW(PanexWorkspace::decode(badWorktree), JSONError);
}

TEST(PanexTab, ReadsTheMultiplexerObjectAndItsOwnForm) {
    EXPECT_FALSE(PanexTab::fromJSON(JSON::parse(R"({"workspace_id": "w"})")));
    std::optional<PanexTab> tab = PanexTab::fromJSON(JSON::parse(
        R"({"tab_id": "t", "workspace_id": "w", "number": 2, "label": "main",
            "agent_status": "sleeping", "pane_count": 3})"));
    ASSERT_TRUE(tab);
    EXPECT_EQ(*tab, (PanexTab{"t", "w", 2, "main", panex::AgentStatus(Case::unknown), 3}));

    // A tab without a label gets an empty one, while a workspace falls back to its identifier.
    PanexTab bare = *PanexTab::fromJSON(JSON::parse(R"({"tab_id": "t"})"));
    EXPECT_EQ(bare, (PanexTab{"t", "", 0, "", panex::AgentStatus(Case::unknown), 0}));

    JSON own = tab->encode();
    // Put in by hand because fromJSON has already reduced "sleeping" to unknown; decode must keep
    // the name.
    own.asObject()->insert_or_assign("status", "sleeping");
    EXPECT_EQ(PanexTab::decode(own).status, panex::AgentStatus::catchAll("sleeping"));
    own.asObject()->erase("paneCount");
    EXPECT_THROW(PanexTab::decode(own), JSONError);
}

TEST(WorkspaceHierarchy, NestsLinkedWorktreesUnderTheFirstMainCheckout) {
    using Entry = WorkspaceHierarchy::Entry;
    PanexWorkspace a = inRepository("A", "r", false), b = inRepository("B", "r", true),
                   c = inRepository("C", std::nullopt, false);

    // A and B share the key "r" and B is linked, so B goes under A. C has no worktree and stands
    // alone. container gives the enclosing top-level entry, which for A and C is the workspace
    // itself, and nullopt for an identifier not in the list.
    WorkspaceHierarchy abc({a, b, c});
    EXPECT_EQ(abc.entries, (std::vector<Entry>{{"A", {"B"}}, {"C", {}}}));
    EXPECT_EQ(abc.container("B"), "A");
    EXPECT_EQ(abc.container("A"), "A");
    EXPECT_EQ(abc.container("C"), "C");
    EXPECT_EQ(abc.container("Z"), std::nullopt);

    // B comes before its main checkout and is still nested. Top-level entries keep the input
    // order, so C precedes A.
    EXPECT_EQ(WorkspaceHierarchy({b, c, a}).entries, (std::vector<Entry>{{"C", {}}, {"A", {"B"}}}));

    // A2 is a second main checkout of "r": it stays on top, and B joins the first one. D is
    // linked, but no main checkout has the key "q", so it stays on top too.
    PanexWorkspace second = inRepository("A2", "r", false), other = inRepository("D", "q", true);
    EXPECT_EQ(WorkspaceHierarchy({a, second, b, other}).entries,
              (std::vector<Entry>{{"A", {"B"}}, {"A2", {}}, {"D", {}}}));

    // An empty key counts as no repository. The linked flag remains true in the membership, yet
    // the workspace is not nested.
    PanexWorkspace emptyKey = inRepository("E", "", true);
    EXPECT_EQ(WorkspaceHierarchy({emptyKey}).entries, (std::vector<Entry>{{"E", {}}}));
    EXPECT_EQ(WorkspaceHierarchy::membership({emptyKey}),
              (std::vector<WorkspaceHierarchy::Membership>{{"E", std::nullopt, true}}));

    WorkspaceHierarchy empty(std::vector<PanexWorkspace>{});
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.container("A"), std::nullopt);
}
