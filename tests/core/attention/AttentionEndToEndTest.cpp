// The attention engine and the answer guard against panex-sim with scripted agents: every kind
// of item with its fingerprint, card and choices, an answer typed once, repeats as duplicates,
// stale fingerprints refused, and receipts that survive a restart.

#include <gtest/gtest.h>

#include "AttentionFixtures.hpp"
#include "SimProcess.hpp"
#include "core/attention/AnswerGuard.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/plugins/pi/PiAgentExtension.hpp"
#include "panexkit/PanexJSON.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tolvan {
namespace {

using panex::PanexJSON;
using simtest::SimProcess;
using simtest::waitUntil;

/// panex-sim with one pane per scenario, stacked in one tab, agents' records under the folder.
struct Scene {
    testing::TempDir folder;
    std::unique_ptr<SimProcess> sim;

    explicit Scene(const std::vector<std::string>& scenarios) {
        const std::string work = folder.path() + "/work";
        std::filesystem::create_directories(work);
        // Linked artifacts would be copied into the data directory: keep it private.
        ::setenv("TOLVAN_DATA_DIR", folder.file("data").c_str(), 1);
        PanexJSON root;
        for (std::size_t i = scenarios.size(); i-- > 0;) {
            PanexJSON pane = PanexJSON::object(
                {{"type", "pane"},
                 {"label", scenarios[i]},
                 {"command", PanexJSON::array({"{self}", "agent", "--scenario",
                                               std::string(PANEX_SIM_SCENARIOS) + "/" +
                                                   scenarios[i] + ".json"})}});
            root =
                root.isNull()
                    ? pane
                    : PanexJSON::object({{"type", "split"},
                                         {"direction", "down"},
                                         {"ratio", 1.0 / static_cast<double>(scenarios.size() - i)},
                                         {"first", pane},
                                         {"second", root}});
        }
        PanexJSON layout = PanexJSON::object(
            {{"workspaces", PanexJSON::array({PanexJSON::object(
                                {{"label", "agents"},
                                 {"cwd", work},
                                 {"tabs", PanexJSON::array({PanexJSON::object(
                                              {{"label", "t"}, {"root", root}})})}})})}});
        std::ofstream(folder.file("layout.json")) << layout.serialized();
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--rows", std::to_string(30 * scenarios.size()), "--layout",
                                     folder.file("layout.json")},
            std::map<std::string, std::string>{{"PANEX_SIM_SPEED", "8"},
                                               {"TOLVAN_RECORDS_HOME", folder.path()}});
    }

    std::unique_ptr<AttentionEngine> engine(const std::string& recordsHome) const {
        AgentExtensions extensions = builtInAgentExtensions(recordsHome);
        std::vector<AgentExtension> all = {AgentExtension("claude",
                                                          extensions.recordPlugins.plugin("claude"),
                                                          extensions.screenPlugins.plugin("claude"),
                                                          extensions.inputPlugins.plugin("claude")),
                                           PiAgentExtension::make(recordsHome)};
        return std::make_unique<AttentionEngine>(
            std::make_shared<PanexClient>(sim->socket()), "m1", QueueOptions{}, nullptr,
            AgentExtensions(all), folder.file("data/" + AnswerState::fileName("m1")));
    }
};

std::optional<AttentionItem> itemOf(const MachineSnapshot& snapshot, const std::string& pane) {
    for (const AttentionItem& item : snapshot.queue)
        if (item.card.paneID == pane)
            return item;
    return std::nullopt;
}

TEST(AttentionEndToEnd, EveryKindWithItsCardAndChoices) {
    // The error scenario is left out: the Claude Code reader does not yet mark API errors in
    // the transcript, so its turn shows as finished (the error rule is covered with a stub).
    Scene scene({"question", "plan", "permission", "works-and-finishes", "pi-select"});
    auto engine = scene.engine(scene.folder.path());
    engine->options.finishedAfterSeconds = 0;
    const std::map<std::string, AttentionKind> expected = {{"w1:p1", AttentionKind::question},
                                                           {"w1:p2", AttentionKind::plan},
                                                           {"w1:p3", AttentionKind::permission},
                                                           {"w1:p4", AttentionKind::finished},
                                                           {"w1:p5", AttentionKind::asking}};
    MachineSnapshot snapshot;
    const bool settled = waitUntil(
        [&] {
            snapshot = engine->snapshot();
            for (const auto& [pane, kind] : expected) {
                auto item = itemOf(snapshot, pane);
                if (!item || item->kind != kind)
                    return false;
            }
            return true;
        },
        std::chrono::seconds(30));
    std::string seen;
    for (const AttentionItem& item : snapshot.queue)
        seen += item.id() + " ";
    ASSERT_TRUE(settled) << seen;

    for (const auto& [pane, kind] : expected) {
        const AttentionItem item = *itemOf(snapshot, pane);
        EXPECT_EQ(item.fingerprint.machine, "m1");
        EXPECT_EQ(item.fingerprint.paneID, pane);
        EXPECT_EQ(item.fingerprint.kind, kind);
        EXPECT_EQ(item.card.space, "agents");
        EXPECT_TRUE(item.card.hasRecord) << pane;
    }
    const AttentionItem question = *itemOf(snapshot, "w1:p1");
    EXPECT_EQ(question.choices, (std::vector<std::string>{"SQLite", "Postgres"}));
    EXPECT_EQ(question.card.asked, "Add persistence to the notes service");
    EXPECT_EQ(question.fingerprint.contentHash,
              Fingerprint::hash(question.card.pending->identityText()));
    const AttentionItem plan = *itemOf(snapshot, "w1:p2");
    EXPECT_TRUE(std::holds_alternative<PendingPlan>(plan.card.pending->value));
    EXPECT_FALSE(plan.choices.empty());
    const AttentionItem permission = *itemOf(snapshot, "w1:p3");
    EXPECT_EQ(std::get<PendingPermission>(permission.card.pending->value).tool, "Bash");
    EXPECT_FALSE(permission.choices.empty());
    EXPECT_EQ(itemOf(snapshot, "w1:p5")->choices,
              (std::vector<std::string>{"SQLite", "Postgres", "DuckDB"}));
    // The finished turn ranks last.
    EXPECT_EQ(snapshot.queue.back().card.paneID, "w1:p4");

    // Without the records, a blocked agent is merely blocked and asks what its screen asks.
    auto blind = scene.engine(scene.folder.file("elsewhere"));
    const AttentionItem blocked = *itemOf(blind->snapshot(), "w1:p1");
    EXPECT_EQ(blocked.kind, AttentionKind::blocked);
    EXPECT_FALSE(blocked.card.hasRecord);
    EXPECT_FALSE(blocked.choices.empty());
}

TEST(AttentionEndToEnd, AnswerTypedOnceRepeatedAsDuplicateAcrossRestarts) {
    Scene scene({"question"});
    auto engine = scene.engine(scene.folder.path());
    std::optional<AttentionItem> item;
    ASSERT_TRUE(waitUntil(
        [&] {
            item = itemOf(engine->snapshot(), "w1:p1");
            // Answer once the menu is drawn, as a user would.
            return item && item->kind == AttentionKind::question && item->card.screenTail &&
                   item->card.screenTail->find("2. Postgres") != std::string::npos;
        },
        std::chrono::seconds(20)));

    auto guard = std::make_unique<AnswerGuard>(*engine);
    AnswerRequest request;
    request.fingerprint = item->fingerprint;
    request.choice = "Postgres";
    request.idempotencyKey = "answer-1";
    const AnswerOutcome first = guard->answer(request);
    ASSERT_TRUE(first.succeeded() || first.isUnverified()) << first.message();

    auto said = [&](const std::string& text) {
        auto transcript = engine->transcript(
            *std::find_if(engine->snapshot().agents.begin(), engine->snapshot().agents.end(),
                          [](const PanexAgent& a) { return a.paneID == "w1:p1"; }));
        return transcript && transcript->lastAssistantMessage &&
               transcript->lastAssistantMessage->find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return said("Storage for Postgres"); }, std::chrono::seconds(20)));

    // The same key again: the first outcome, nothing typed.
    EXPECT_EQ(guard->answer(request), AnswerOutcome::duplicate(first));
    // A new key with the old fingerprint: the question is gone.
    request.idempotencyKey = "answer-2";
    const AnswerOutcome stale = guard->answer(request);
    EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Stale>(stale.value)) << stale.message();

    // A restarted daemon still knows the first answer.
    guard.reset();
    engine = scene.engine(scene.folder.path());
    guard = std::make_unique<AnswerGuard>(*engine);
    request.idempotencyKey = "answer-1";
    EXPECT_EQ(guard->answer(request), AnswerOutcome::duplicate(first));
    EXPECT_TRUE(said("Storage for Postgres"));
}

} // namespace
} // namespace tolvan
