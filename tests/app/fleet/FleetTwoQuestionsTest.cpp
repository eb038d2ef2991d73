// An agent that asks two questions in one go shows them one after the other; once the first is
// answered the fleet must show the second, with its own choices, as soon as the daemon does.

#include "app/DaemonFleet.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvan;

namespace {

bool offers(const AttentionEntry& entry, const std::string& choice) {
    return std::find(entry.item.choices.begin(), entry.item.choices.end(), choice) !=
           entry.item.choices.end();
}

} // namespace

TEST(FleetWithDaemon, AnswersTwoQuestionsInARow) {
    e2e::System system({e2e::agentPane("asker", simtest::scenario("two-questions.json"))}, 4, 1);
    system.daemon().start();
    apptest::DaemonFleet linked(system);
    Fleet& fleet = linked.fleet;
    auto asking = [&](const std::string& choice) -> std::optional<AttentionEntry> {
        for (const AttentionEntry& entry : fleet.queue())
            if (offers(entry, choice))
                return entry;
        return std::nullopt;
    };
    std::string pane;
    auto answer = [&](const std::string& shown, const std::string& choice) {
        std::optional<AnswerOutcome> outcome;
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_TRUE(linked.main->runUntil([&] { return asking(shown).has_value(); }, 60))
                << "no question offering " << shown;
            std::optional<AttentionEntry> entry = asking(shown);
            if (!entry)
                return outcome;
            outcome.reset();
            pane = entry->ref().pane;
            fleet.answer(*entry, choice, std::nullopt, {}, std::nullopt,
                         [&](const AnswerOutcome& o) { outcome = o; });
            EXPECT_TRUE(linked.main->runUntil([&] { return outcome.has_value(); }, 60));
            // A menu read before it caught up is refused as stale; the user answers again.
            if (!outcome || !outcome->isFailure())
                break;
        }
        return outcome;
    };

    std::optional<AnswerOutcome> first = answer("Beta", "Beta");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isFailure()) << first->message();
    // The second question takes the first's place on the same pane.
    ASSERT_TRUE(linked.main->runUntil([&] { return asking("Me").has_value(); }, 60));
    EXPECT_FALSE(asking("Beta").has_value());
    std::optional<AnswerOutcome> second = answer("Me", "You");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isFailure()) << second->message();
    ASSERT_TRUE(linked.main->runUntil(
        [&] { return !asking("Me").has_value() && !asking("Beta").has_value(); }, 60));
    // One Enter for each question, none twice.
    EXPECT_EQ(e2e::occurrences(system.keysReadBy(pane), "\r"), 2u);
}
