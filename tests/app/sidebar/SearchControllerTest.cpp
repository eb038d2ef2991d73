// The search field's search: local hits from the machines' snapshots at once, then conversation
// hits from the connected machines' daemons (a stand-in daemon answering "search"), dropped when
// the search text moved on meanwhile.

#include "app/sidebar/SearchController.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

namespace fleetsearch {

PanexAgent agentAt(const std::string& pane, const std::string& name, const std::string& kind,
                   const std::string& cwd, bool shell = false) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = kind;
    agent.name = name;
    agent.cwd = cwd;
    agent.shell = shell;
    return agent;
}

AttentionItem itemFor(const std::string& pane, const std::string& asked) {
    AttentionItem item;
    item.card.paneID = pane;
    item.card.asked = asked;
    return item;
}

/// A fleet whose machine "mini" holds the snapshot below; "spare" never sent one.
struct SearchFleet {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;

    SearchFleet() {
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet->add("mini", Endpoint::local("unused"));
        fleet->add("spare", Endpoint::local("unused"));
        MachineSnapshot s;
        s.machine = "mini";
        s.takenAt = std::chrono::system_clock::now();
        PanexWorkspace space;
        space.workspaceID = "w1";
        space.label = "Backend";
        space.paneCount = 1;
        s.workspaces = {space};
        s.agents = {agentAt("p1", "Parser", "claude", "/src/" + std::string(130, 'x') + "/deep"),
                    agentAt("p2", "Docs", "codex", "/docs"),
                    agentAt("p3", "Backend shell", "", "/", true)};
        s.queue = {itemFor("p2", "Shall I rename the `MINI` module?"),
                   itemFor("p2", "a later question about fonts")};
        fleet->applySnapshot(s, "mini");
    }
};

TEST(FleetSearch, LocalHitsMatchFieldsInOrderIgnoringCase) {
    SearchFleet f;
    using K = SearchHit::Kind;
    struct Case {
        std::string query;
        std::vector<std::pair<K, std::string>> hits; // kind and snippet
    };
    for (const Case& c : std::vector<Case>{
             // The machine's name in capitals; the first waiting item's question of p2 holds it,
             // shown as the field is written.
             {"MINI", {{K::machine, "connected"}, {K::agent, "Shall I rename the `MINI` module?"}}},
             {"Spare", {{K::machine, "offline"}}},
             // A space; the plain shell pane is never a hit.
             {"backend", {{K::space, "1 panes"}}},
             // Only the working directory matches: its first 120 characters.
             {"xxxx", {{K::agent, "/src/" + std::string(115, 'x')}}},
             // Only the second item of the pane mentions fonts: not searched.
             {"fonts", {}},
         }) {
        SCOPED_TRACE(c.query);
        std::vector<SearchHit> hits = SearchController(*f.fleet).localSearchHits(c.query);
        ASSERT_EQ(hits.size(), c.hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].kind, c.hits[i].first);
            EXPECT_EQ(hits[i].snippet, c.hits[i].second);
        }
    }
    EXPECT_EQ(SearchController::query(" \t docs\n "), "docs\n");
    f.fleet->setSearch("   ");
    SearchController(*f.fleet).runSearch();
    EXPECT_TRUE(SearchController::hits(*f.fleet).empty());
}

TEST(FleetSearch, ConnectedDaemonsAddConversationHitsForTheLatestTextOnly) {
    TempDir dir;
    ScriptedDaemon daemon(dir.path() + "/d.sock");
    daemon.grant = JSON::Object{{"commands", true}};
    daemon.onSubscribe = [](ScriptedDaemon&, LineSocket& client) {
        MachineSnapshot s;
        s.machine = "box";
        s.takenAt = std::chrono::system_clock::now();
        client.writeJSON(apptest::snapshotEvent(s.encode()));
    };
    daemon.onCall = [](const JSON& request) {
        const auto* method = request.stringMember("method");
        if (!method || *method != "search")
            return JSON();
        std::string query(*request.member("params")->stringMember("query"));
        if (query == "slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return JSON(JSON::Array{
            JSON::Object{{"pane", "p7"}, {"title", "Refactor " + query}, {"snippet", "…"}},
            JSON::Object{{"pane", "p8"}},
            JSON::Object{{"title", "no pane"}},
            JSON::Object{{"pane", 3}},
        });
    };
    daemon.start();
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.add("box", Endpoint::local(daemon.socket()));
    ASSERT_TRUE(main->runUntil([&] { return fleet.machine("box")->connected(); }, 10));

    std::optional<std::vector<SearchHit>> results;
    SearchController(fleet).searchResults("  box ",
                                          [&](std::vector<SearchHit> hits) { results = hits; });
    ASSERT_TRUE(main->runUntil([&] { return results.has_value(); }, 20));
    ASSERT_EQ(results->size(), 3u);
    EXPECT_EQ((*results)[0].kind, SearchHit::Kind::machine);
    EXPECT_EQ((*results)[1], (SearchHit{SearchHit::Kind::conversation, "box", "p7", std::nullopt,
                                        "Refactor box", "…", std::nullopt}));
    EXPECT_EQ((*results)[2], (SearchHit{SearchHit::Kind::conversation, "box", "p8", std::nullopt,
                                        "p8", "", std::nullopt}));
    EXPECT_TRUE(SearchController::hits(fleet).empty()); // the caller's results are not shown

    // The slow search's daemon hits arrive after the text changed: only the newer ones show.
    fleet.setSearch("slow");
    SearchController(fleet).runSearch();
    fleet.setSearch("fast");
    SearchController(fleet).runSearch();
    main->runFor(1);
    ASSERT_EQ(SearchController::hits(fleet).size(), 2u);
    EXPECT_EQ(SearchController::hits(fleet)[0].title, "Refactor fast");
}

// The local hits, then every daemon hit as the daemons gave it: a message an agent's hit already
// quotes is listed again as the conversation hit that opens it.
TEST(FleetSearch, TheLocalHitsAreFollowedByEveryDaemonHit) {
    using Kind = SearchHit::Kind;
    const SearchHit machine{Kind::machine, "box",       std::nullopt, std::nullopt,
                            "box",         "connected", std::nullopt};
    const SearchHit agent{Kind::agent, "box", "p1", "w1", "Fix", "Use the cache?", std::nullopt};
    const SearchHit quoted{Kind::conversation, "box",       "p1", std::nullopt, "Fix",
                           "Use the cache? ",  std::nullopt};
    const SearchHit other{Kind::conversation, "box",       "p1", std::nullopt, "Fix",
                          "Ship it",          std::nullopt};
    const SearchHit twice{Kind::conversation, "box",     "p1",        std::nullopt,
                          "Fix again",        "Ship it", std::nullopt};
    const SearchHit elsewhere{Kind::conversation, "box",       "p2", std::nullopt, "Docs",
                              "Ship it",          std::nullopt};
    const SearchHit onAnotherMachine{Kind::conversation, "lab",       "p1", std::nullopt, "Fix",
                                     "Ship it",          std::nullopt};
    EXPECT_EQ(SearchController::merged({machine, agent},
                                       {quoted, other, twice, elsewhere, onAnotherMachine}),
              (std::vector<SearchHit>{machine, agent, quoted, other, twice, elsewhere,
                                      onAnotherMachine}));
}

} // namespace fleetsearch
