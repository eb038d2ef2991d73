// The conversation preparation: a log is merged at once and published at once when it holds no
// message to prepare; otherwise one worker prepares the newest queued log, logs queued meanwhile
// replace each other, a replaced conversation's work is dropped, and a cancelled or stale worker
// commits nothing. Highlights carry over from the published log by entry and text.

#include "app/conversation/ConversationPreparation.hpp"
#include "app/conversation/CodeHighlights.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace conversationpreparation {

Transcript talk(const std::string& generation, std::vector<std::pair<EntryRole, std::string>> said,
                std::int64_t start = 0) {
    Transcript transcript;
    std::vector<TranscriptEntry> entries;
    for (auto& [role, text] : said)
        entries.emplace_back(role, text);
    transcript.entries = EntryList(std::move(entries));
    transcript.generation = generation;
    transcript.entryStart = start;
    return transcript;
}

constexpr EntryRole user = EntryRole::user;
constexpr EntryRole assistant = EntryRole::assistant;
constexpr EntryRole system = EntryRole::system;

/// A preparation whose work waits until the test finishes it, one job at a time.
struct PreparationRig {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    bool current = true;
    std::vector<ConversationLog> published;
    std::vector<std::pair<ConversationLog, ConversationPreparation::Done>> jobs;
    std::shared_ptr<ConversationPreparation> preparation;

    explicit PreparationRig(std::optional<ConversationLog> cached = std::nullopt) {
        ConversationPreparation::Hooks hooks;
        hooks.prepare = [this](ConversationLog job, const std::optional<ConversationLog>&,
                               std::function<bool()>, ConversationPreparation::Done done) {
            jobs.emplace_back(std::move(job), std::move(done));
        };
        hooks.publish = [this](const ConversationLog& log) { published.push_back(log); };
        hooks.isCurrent = [this] { return current; };
        preparation = ConversationPreparation::make(main, std::move(cached), std::move(hooks));
    }
    bool receive(const Transcript& transcript, bool append = false,
                 ConversationLog::ToolMode mode = ConversationLog::ToolMode::grouped) {
        return preparation->receive(transcript, append, mode, 400);
    }
    /// Finishes the oldest waiting job with every message highlighted.
    void finishJob() {
        ASSERT_FALSE(jobs.empty());
        auto [log, done] = std::move(jobs.front());
        jobs.erase(jobs.begin());
        for (std::size_t i = 0; i < log.preparedCodeHighlights.size(); ++i)
            if (!log.preparedCodeHighlights[i])
                log.preparedCodeHighlights.mutableAt(i) =
                    std::make_shared<const PreparedCodeHighlights>();
        done(std::move(log));
    }
    void turn() { main->runFor(0); }
};

TEST(ConversationPreparation, ALogWithoutMessagesIsPublishedAtOnce) {
    PreparationRig rig;
    EXPECT_TRUE(rig.receive(talk("g", {{system, "started"}})));
    ASSERT_EQ(rig.published.size(), 1u);
    EXPECT_EQ(rig.published[0].epoch, 0);
    EXPECT_FALSE(rig.preparation->working());
    // The same transcript again is taken and changes nothing.
    EXPECT_TRUE(rig.receive(talk("g", {{system, "started"}})));
    EXPECT_EQ(rig.published.size(), 1u);
}

TEST(ConversationPreparation, OnlyTheNewestLogQueuedDuringWorkIsPreparedNext) {
    PreparationRig rig;
    rig.receive(talk("g", {{user, "one"}}));
    EXPECT_TRUE(rig.published.empty());
    rig.turn();
    ASSERT_EQ(rig.jobs.size(), 1u);
    rig.receive(talk("g", {{user, "one"}, {assistant, "two"}}));
    rig.receive(talk("g", {{user, "one"}, {assistant, "two"}, {user, "three"}}));
    rig.finishJob();
    ASSERT_EQ(rig.published.size(), 1u);
    EXPECT_EQ(rig.published[0].entries.size(), 1u);
    rig.turn();
    ASSERT_EQ(rig.jobs.size(), 1u);
    EXPECT_EQ(rig.jobs[0].first.entries.size(), 3u); // the second never reaches the worker
    rig.finishJob();
    rig.turn();
    ASSERT_EQ(rig.published.size(), 2u);
    EXPECT_EQ(rig.published[1].entries.size(), 3u);
    EXPECT_FALSE(rig.preparation->working());

    // Appending a system entry leaves every message prepared: published without the worker.
    Transcript tail = talk("g", {{system, "note"}}, 3);
    EXPECT_TRUE(rig.receive(tail, true));
    EXPECT_EQ(rig.published.size(), 3u);
    EXPECT_TRUE(rig.jobs.empty());
}

TEST(ConversationPreparation, ReplacedConversationsAndCancelledWorkCommitNothing) {
    struct Case {
        const char* name;
        std::function<void(PreparationRig&)> meanwhile;
        std::size_t publishedAfter;
    };
    const Case cases[] = {
        // Another generation while the old one is prepared: the old result is dropped.
        {"another generation",
         [](PreparationRig& rig) {
             rig.receive(talk("h", {{user, "new"}}));
         },
         0},
        {"cancelled", [](PreparationRig& rig) { rig.preparation->cancel(); }, 0},
        {"pane changed", [](PreparationRig& rig) { rig.current = false; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparationRig rig;
        rig.receive(talk("g", {{user, "old"}}));
        rig.turn();
        ASSERT_EQ(rig.jobs.size(), 1u);
        c.meanwhile(rig);
        rig.finishJob();
        rig.turn();
        EXPECT_EQ(rig.published.size(), c.publishedAfter);
    }
    // The new generation itself is prepared and published after the drop.
    PreparationRig rig;
    rig.receive(talk("g", {{user, "old"}}));
    rig.turn();
    rig.receive(talk("h", {{user, "new"}}));
    rig.turn();
    ASSERT_EQ(rig.jobs.size(), 2u);
    rig.jobs.erase(rig.jobs.begin()); // the dropped worker's job never finishes
    rig.finishJob();
    ASSERT_EQ(rig.published.size(), 1u);
    EXPECT_EQ(rig.published[0].generation, "h");
}

TEST(ConversationPreparation, AppendsMustContinueTheNewestLogAndRefusalsSayFalse) {
    PreparationRig rig;
    EXPECT_FALSE(rig.receive(talk("g", {{system, "x"}}, 5), true)); // nothing held
    rig.receive(talk("g", {{system, "a"}, {system, "b"}}));
    EXPECT_FALSE(rig.receive(talk("g", {{system, "c"}}, 7), true)); // a gap
    EXPECT_FALSE(rig.receive(talk("h", {{system, "c"}}, 2), true)); // another generation
    EXPECT_TRUE(rig.receive(talk("g", {{system, "c"}}, 2), true));
    EXPECT_EQ(rig.published.back().entries.size(), 3u);
    rig.current = false;
    EXPECT_FALSE(rig.receive(talk("g", {{system, "a"}})));
    bool settled = true;
    rig.preparation->whenSettled([&](bool outcome) { settled = outcome; });
    EXPECT_FALSE(settled);
}

TEST(ConversationPreparation, HighlightsCarryOverByEntryKindAndText) {
    ConversationLog older(talk("g", {{user, "same"}, {assistant, "`code`"}, {user, "edited"}}), 0,
                          ConversationLog::ToolMode::grouped, 400);
    for (std::size_t i = 0; i < older.rows.size(); ++i)
        older.preparedCodeHighlights.mutableAt(i) = std::make_shared<const PreparedCodeHighlights>(
            PreparedCodeHighlights{{{"row" + std::to_string(i), {}}}});
    ConversationLog newer(talk("g", {{user, "same"}, {user, "`code`"}, {user, "changed"}}), 1,
                          ConversationLog::ToolMode::oneLine, 400);
    newer.carryHighlights(older);
    ASSERT_EQ(newer.rows.size(), 3u);
    // Same start, kind and text; same start and text of another kind; same start, other text.
    EXPECT_EQ(newer.preparedCodeHighlights[0], older.preparedCodeHighlights[0]);
    EXPECT_EQ(newer.preparedCodeHighlights[1], nullptr);
    EXPECT_EQ(newer.preparedCodeHighlights[2], nullptr);
}

TEST(ConversationPreparation, TheWalkPreparesEveryMessageOnceAndStopsWhenCancelled) {
    auto main = std::make_shared<ManualMainQueue>();
    ConversationLog log(talk("g", {{user, "u"}, {system, "s"}, {assistant, "a"}, {user, "v"}}), 0,
                        ConversationLog::ToolMode::grouped, 400);
    std::vector<std::pair<std::string, bool>> asked;
    HighlightPreparer highlighter = [&](std::string_view text, bool mine) {
        asked.emplace_back(std::string(text), mine);
        return std::make_shared<const PreparedCodeHighlights>();
    };
    std::optional<ConversationLog> result;
    prepareCodeHighlights(
        main, log, highlighter, [] { return false; },
        [&](ConversationLog done) { result = std::move(done); });
    EXPECT_FALSE(result.has_value()); // it yields between rows
    main->runUntil([&] { return result.has_value(); }, 30);
    ASSERT_TRUE(result);
    EXPECT_EQ(asked,
              (std::vector<std::pair<std::string, bool>>{{"u", true}, {"a", false}, {"v", true}}));
    EXPECT_FALSE(ConversationPreparation::lacksHighlights(*result));

    asked.clear();
    bool cancelled = false;
    result.reset();
    prepareCodeHighlights(
        main, log, highlighter, [&] { return cancelled; },
        [&](ConversationLog done) { result = std::move(done); });
    cancelled = true;
    main->runUntil([&] { return result.has_value(); }, 30);
    ASSERT_TRUE(result);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(ConversationPreparation::lacksHighlights(*result));

    // A queue let go with a walk under way is freed, with the walk's pending turn: the walk does
    // not keep alive the queue that holds it.
    result.reset();
    prepareCodeHighlights(
        main, log, highlighter, [] { return false; },
        [&](ConversationLog done) { result = std::move(done); });
    std::weak_ptr<MainQueue> watched = main;
    main.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(result.has_value());
}

} // namespace conversationpreparation
