// The search of a pane's recent output over a scripted source: the machine's connection is a
// value the test changes, and each fetch waits until the test answers it, so results that arrive
// late, twice or after the bar closed are exercised without any timing.

#include "app/terminal/TerminalFindStore.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace tolvan;

namespace {

struct ScriptedMachine {
    std::optional<TerminalFindContext> context; // nothing: the fleet is gone
    std::deque<std::function<void(TerminalFindResult)>> fetches;
    std::vector<AgentRef> fetched;

    ScriptedMachine() {
        context = TerminalFindContext{};
        context->instance = "i1";
        context->connection = "c1";
        context->connected = true;
        context->hasMachine = true;
    }

    TerminalFindSource source() {
        TerminalFindSource s;
        s.identity = this;
        s.context = [this](const AgentRef& ref) -> std::optional<TerminalFindContext> {
            if (!context)
                return std::nullopt;
            TerminalFindContext c = *context;
            c.ref = ref;
            return c;
        };
        s.fetch = [this](const AgentRef& ref, std::function<void(TerminalFindResult)> done) {
            fetched.push_back(ref);
            fetches.push_back(std::move(done));
        };
        return s;
    }

    /// Answers the oldest fetch still waiting.
    void answer(TerminalFindResult result) {
        ASSERT_FALSE(fetches.empty());
        auto done = std::move(fetches.front());
        fetches.pop_front();
        done(std::move(result));
    }
};

TerminalRecentOutputSnapshot output(const std::string& text) {
    return {text, false, 1000, std::nullopt};
}

const AgentRef pane{"studio", "%3"};

struct TerminalFindStoreTest : ::testing::Test {
    ScriptedMachine machine;
    TerminalFindStore store;

    void openWith(const std::string& text) {
        store.bind(machine.source(), pane);
        store.present();
        machine.answer(output(text));
    }
};

} // namespace

TEST_F(TerminalFindStoreTest, SummaryFollowsLoadingErrorQueryAndSelection) {
    // Before any fetch a query finds nothing.
    store.setQuery("build");
    EXPECT_TRUE(store.matches().empty());
    EXPECT_EQ(store.selectedMatchID(), std::nullopt);
    EXPECT_EQ(store.summaryText(), "No matches");
    EXPECT_EQ(store.scopeText(), "Find recent output: latest 1,000 lines");

    store.bind(machine.source(), pane);
    store.present();
    EXPECT_TRUE(store.isPresented());
    EXPECT_TRUE(store.showsResults());
    EXPECT_EQ(machine.fetched, std::vector<AgentRef>{pane});
    store.setQuery("x");
    EXPECT_EQ(store.summaryText(), "Refreshing..."); // whatever the query
    machine.answer(output("Build ok\nbuild failed\nBUILD again"));
    EXPECT_FALSE(store.isLoading());
    // The numbers follow the user's locale; the count is the snapshot's.
    EXPECT_EQ(store.scopeText().rfind("Find recent output: 3 lines, latest 1", 0), 0u)
        << store.scopeText();
    EXPECT_EQ(store.resultLines().size(), 3u);

    store.setQuery("");
    EXPECT_EQ(store.summaryText(), "Type to search");
    EXPECT_TRUE(store.matches().empty());
    // The first letter of an occurring query selects the first match.
    store.setQuery("b");
    EXPECT_EQ(store.selectedMatchID(), 0);
    EXPECT_EQ(store.summaryText(), "1 of 3");
    store.setQuery("build");
    EXPECT_EQ(store.summaryText(), "1 of 3");
    EXPECT_EQ(store.selectedLine(), 1);
    store.selectNext();
    EXPECT_EQ(store.selectedLine(), 2);
}

TEST_F(TerminalFindStoreTest, NarrowingKeepsTheSelectedPositionWhileItStillExists) {
    openWith("ab ab ab abc abc");
    store.setQuery("ab");
    ASSERT_EQ(store.matchCount(), 5u);
    store.selectPrevious(); // 4
    store.selectPrevious(); // 3
    EXPECT_EQ(store.selectedMatchID(), 3);
    store.setQuery("abc"); // two matches: position 3 is gone
    EXPECT_EQ(store.selectedMatchID(), 0);
    store.selectNext();
    store.setQuery("ab"); // position 1 still exists, now naming another occurrence
    EXPECT_EQ(store.selectedMatchID(), 1);
}

TEST_F(TerminalFindStoreTest, NextAndPreviousWrapAround) {
    openWith("one x two x three x");
    struct Case {
        std::int64_t from;
        bool next;
        std::int64_t to;
    };
    const Case cases[] = {{2, true, 0}, {0, false, 2}, {0, true, 1}, {1, false, 0}, {1, true, 2}};
    store.setQuery("x");
    ASSERT_EQ(store.matchCount(), 3u);
    for (const Case& c : cases) {
        while (store.selectedMatchID() != c.from)
            store.selectNext();
        if (c.next)
            store.selectNext();
        else
            store.selectPrevious();
        EXPECT_EQ(store.selectedMatchID(), c.to) << c.from << (c.next ? " next" : " previous");
    }
    // Without matches neither step selects anything.
    store.setQuery("absent");
    store.selectNext();
    EXPECT_EQ(store.selectedMatchID(), std::nullopt);
    store.selectPrevious();
    EXPECT_EQ(store.selectedMatchID(), std::nullopt);
    EXPECT_EQ(store.summaryText(), "No matches");
}

TEST_F(TerminalFindStoreTest, AssigningTheSameQueryFindsAgainInTheCurrentSnapshot) {
    openWith("alpha");
    store.setQuery("beta");
    EXPECT_EQ(store.matchCount(), 0u);
    store.update(output("beta beta"));
    EXPECT_EQ(store.matchCount(), 2u); // update recomputes
    store.update(output("beta"));
    store.setQuery("beta");
    EXPECT_EQ(store.matchCount(), 1u);
    EXPECT_EQ(store.summaryText(), "1 of 1");
}

TEST_F(TerminalFindStoreTest, BindingAgainKeepsOrResetsTheResults) {
    openWith("needle");
    store.setQuery("needle");
    store.bind(machine.source(), pane); // same source, same pane
    EXPECT_EQ(store.query(), "needle");
    EXPECT_EQ(store.matchCount(), 1u);
    EXPECT_TRUE(store.isPresented());

    store.bind(machine.source(), AgentRef{"studio", "%4"});
    EXPECT_EQ(store.query(), "");
    EXPECT_TRUE(store.matches().empty());
    EXPECT_FALSE(store.isPresented());
    EXPECT_FALSE(store.showsResults());

    openWith("needle");
    store.setQuery("needle");
    store.stop();
    EXPECT_FALSE(store.isPresented());
    store.refresh();
    EXPECT_EQ(store.errorMessage(), "Machine not connected");
    store.bind(machine.source(), pane); // after stop the source is no longer known
    EXPECT_EQ(store.query(), "");
    EXPECT_FALSE(store.snapshot());

    ScriptedMachine other;
    openWith("needle");
    store.setQuery("needle");
    store.bind(other.source(), pane); // an equal pane of another fleet
    EXPECT_EQ(store.query(), "");
}

TEST_F(TerminalFindStoreTest, AConnectionChangeClearsAndFetchesAgainWhileTheBarIsOpen) {
    openWith("needle");
    store.setQuery("needle");
    machine.context->connected = false;
    store.contextChanged();
    EXPECT_EQ(store.query(), "");
    EXPECT_TRUE(store.resultLines().empty());
    EXPECT_EQ(store.summaryText(), "Machine not connected");
    EXPECT_TRUE(machine.fetches.empty());

    machine.context->connected = true;
    machine.context->connection = "c2";
    store.contextChanged();
    EXPECT_EQ(machine.fetches.size(), 1u) << "a reconnect fetches at once";
    EXPECT_EQ(store.summaryText(), "Refreshing...");
    machine.answer(output("after reconnect"));
    EXPECT_EQ(store.resultLines().size(), 1u);

    // Hidden, a change clears stale results but fetches nothing.
    store.close();
    machine.context->instance = "i2";
    store.contextChanged();
    EXPECT_FALSE(store.snapshot());
    EXPECT_TRUE(machine.fetches.empty());
    // The same context again changes nothing.
    store.update(output("kept"));
    store.contextChanged();
    EXPECT_TRUE(store.snapshot());
}

TEST_F(TerminalFindStoreTest, OnlyTheLatestFetchOfAnOpenBarOnTheSameConnectionIsApplied) {
    store.bind(machine.source(), pane);
    store.present();
    store.refresh(); // a second fetch while the first is in flight
    ASSERT_EQ(machine.fetches.size(), 2u);
    machine.answer(output("first"));
    EXPECT_FALSE(store.snapshot());
    EXPECT_TRUE(store.isLoading());
    machine.answer(output("second"));
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->text, "second");

    struct Case {
        const char* name;
        std::function<void(TerminalFindStoreTest&)> between;
    };
    const Case cases[] = {
        {"closed", [](TerminalFindStoreTest& f) { f.store.close(); }},
        {"back to live", [](TerminalFindStoreTest& f) { f.store.returnLive(); }},
        {"stopped", [](TerminalFindStoreTest& f) { f.store.stop(); }},
        {"reset", [](TerminalFindStoreTest& f) { f.store.resetForPane(); }},
        // The connection changed under the fetch, unnoticed by the store.
        {"reconnected", [](TerminalFindStoreTest& f) { f.machine.context->connection = "c9"; }},
    };
    for (const Case& c : cases) {
        machine.context->connection = "c1";
        store.bind(machine.source(), pane);
        store.present();
        store.update(output("shown"));
        c.between(*this);
        const auto before = store.snapshot();
        machine.answer(output("late"));
        EXPECT_EQ(store.snapshot(), before) << c.name;
        machine.fetches.clear();
    }

    // A store released while its fetch runs drops the result.
    auto gone = std::make_unique<TerminalFindStore>();
    machine.context->connection = "c1";
    gone->bind(machine.source(), pane);
    gone->present();
    gone.reset();
    machine.answer(output("nobody"));
}

TEST_F(TerminalFindStoreTest, AFailedFetchKeepsTheResultsAndShowsItsText) {
    openWith("needle and needle");
    store.setQuery("needle");
    store.refresh();
    machine.answer(std::string("The machine did not return recent output text."));
    EXPECT_EQ(store.summaryText(), "The machine did not return recent output text.");
    EXPECT_EQ(store.matchCount(), 2u);
    EXPECT_EQ(store.resultLines().size(), 1u);
    // The next fetch clears the error while it runs.
    store.refresh();
    EXPECT_EQ(store.errorMessage(), std::nullopt);

    // A missing machine or a gone fleet: nothing is fetched.
    machine.fetches.clear();
    machine.context->hasMachine = false;
    machine.context->connected = false;
    store.refresh();
    EXPECT_EQ(store.summaryText(), "Machine not connected");
    machine.context.reset();
    store.refresh();
    EXPECT_EQ(store.summaryText(), "Machine not connected");
    EXPECT_FALSE(store.isLoading());
    EXPECT_TRUE(machine.fetches.empty());
}

TEST_F(TerminalFindStoreTest, EqualWritesTellNobody) {
    openWith("needle");
    store.setQuery("needle");
    int told = 0;
    store.onChange = [&] { ++told; };
    store.setQuery("needle"); // the same matches and selection again
    store.contextChanged();
    EXPECT_EQ(told, 0);
    store.selectNext(); // one match: stays 0
    EXPECT_EQ(told, 0);
    store.setQuery("need");
    EXPECT_GT(told, 0);
}

TEST(TerminalFindHighlights, EachLineMarksItsShareOfEveryMatch) {
    const std::string text = "ab\nxab\n\nb";
    const auto lines = TerminalRecentOutputMatcher::lines(text);
    ASSERT_EQ(lines.size(), 4u);
    struct Case {
        const char* query;
        std::optional<std::int64_t> selected;
        std::vector<std::vector<TerminalFindHighlight>> perLine;
    };
    const Case cases[] = {
        {"", std::nullopt, {{}, {}, {}, {}}},
        {"ab", 1, {{{0, 2, false}}, {{1, 3, true}}, {}, {}}},
        // Over a line end: the end of one row and the start of the next.
        {"b\nx", 0, {{{1, 2, true}}, {{0, 1, true}}, {}, {}}},
        // Over an empty line: the empty row has nothing to mark.
        {"b\n\nb", std::nullopt, {{}, {{2, 3, false}}, {}, {{0, 1, false}}}},
    };
    for (const Case& c : cases) {
        const auto matches = TerminalRecentOutputMatcher::matches(text, c.query);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(terminalFindHighlights(lines[i], matches, c.selected), c.perLine[i])
                << "query '" << c.query << "' line " << i + 1;
    }
}
