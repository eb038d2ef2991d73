// tolvand started on a data folder whose answer state file or command journal was damaged (by a
// crash of the disk, an editor, a stray write): the damaged file is kept under a dated name, said
// once in the log with both names, and the user's answer is typed into the agent once, its
// repeat told as a duplicate, as on a first start.

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

using namespace tolvan;

namespace {

/// The final reply to the command sent on the subscription, within two minutes.
std::optional<CommandReply> finalReply(e2e::EventPump& subscription, const Command& command) {
    subscription.send("command", command.encode());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && !subscription.ended()) {
        auto event = subscription.next(std::chrono::milliseconds(500));
        const auto* kind = event ? event->stringMember("event") : nullptr;
        if (!kind || *kind != "command")
            continue;
        CommandReply reply = CommandReply::decode(*event->member("reply"));
        if (reply.id == command.id && reply.isFinal())
            return reply;
    }
    return std::nullopt;
}

/// The files of the folder whose names start with `prefix`.
std::vector<std::string> startingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(DamagedFilesEndToEnd, TolvandStartsAfreshOnADamagedFileAndAnAnswerIsTypedOnce) {
    const std::string whole =
        R"({"accepted":[],"completed":{"k":{"applied":{"method":"menu 1"}}},"machine":"e2ebox"})";
    struct Case {
        std::string name;
        bool journal; // the command journal, else the answer state file
        std::string bytes;
        std::string said; // what the log names the file
    };
    const std::vector<Case> cases{
        {"answer state: garbage", false, "\x01garbage\xff{{", "the answer state file"},
        {"answer state: runs of the wrong form", false,
         R"({"accepted":[],"completed":{},"machine":"e2ebox","runs":5})", "the answer state file"},
        {"answer state: a receipt's run of the wrong form", false,
         R"({"accepted":[],"completed":{},"machine":"e2ebox","receiptRuns":{"k":5}})",
         "the answer state file"},
        {"answer state: cut in half", false, whole.substr(0, whole.size() / 2),
         "the answer state file"},
        {"answer state: empty", false, "", "the answer state file"},
        {"command journal: overwritten", true, std::string(8192, 'x'), "the command journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json"))}, 4, 1);
        e2e::Daemon& daemon = system.daemon();
        ::mkdir(daemon.dataDir().c_str(), 0700);
        const std::string damaged = c.journal ? daemon.journalPath() : daemon.answerStatePath();
        e2e::writeFile(damaged, c.bytes);
        daemon.start();
        DaemonClient client(daemon.socket());

        std::optional<AttentionItem> asked;
        MachineSnapshot snapshot;
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                snapshot = client.snapshot();
                for (const AttentionItem& item : snapshot.queue)
                    if (item.kind == AttentionKind::question &&
                        std::count(item.choices.begin(), item.choices.end(), "Postgres"))
                        asked = item;
                return asked.has_value();
            },
            std::chrono::seconds(90)))
            << snapshot.encode().serialized();
        const std::string pane = asked->fingerprint.paneID;
        e2e::EventPump subscription(client.subscribe(std::nullopt));
        std::optional<CommandReply> reply =
            finalReply(subscription, e2e::answerCommand("answer", *asked, "Postgres"));
        ASSERT_TRUE(reply && reply->result) << (reply ? reply->encode().serialized() : "none");
        EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Applied>(
            AnswerOutcome::decode(*reply->result).value))
            << reply->result->serialized();
        EXPECT_TRUE(simtest::waitUntil([&] { return system.keysReadBy(pane) == "2\r"; },
                                       std::chrono::seconds(60)))
            << system.keysReadBy(pane);
        // The same answer again, as a client that did not hear back sends it: told as a
        // duplicate, nothing typed.
        reply = finalReply(subscription, e2e::answerCommand("answer-again", *asked, "Postgres"));
        ASSERT_TRUE(reply && reply->result) << (reply ? reply->encode().serialized() : "none");
        EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Duplicate>(
            AnswerOutcome::decode(*reply->result).value))
            << reply->result->serialized();
        EXPECT_EQ(system.keysTypedInto(pane), "2\r");

        // The damaged bytes are kept whole beside a new file, said once in the log.
        const auto kept = startingWith(
            daemon.dataDir(), std::filesystem::path(damaged).filename().string() + ".damaged-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(e2e::readFile(kept.front()), c.bytes);
        EXPECT_TRUE(std::filesystem::exists(damaged));
        const std::string log = daemon.log();
        EXPECT_EQ(e2e::occurrences(log, c.said + " " + damaged + " was damaged"), 1u) << log;
        EXPECT_EQ(e2e::occurrences(log, "it was kept as " + kept.front()), 1u) << log;

        // Started again, tolvand finds nothing damaged and remembers the answer.
        daemon.stop();
        daemon.start();
        DaemonClient again(daemon.socket());
        e2e::EventPump resubscribed(again.subscribe(std::nullopt));
        reply = finalReply(resubscribed, e2e::answerCommand("answer-after", *asked, "Postgres"));
        ASSERT_TRUE(reply) << "no reply after the restart";
        EXPECT_EQ(system.keysTypedInto(pane), "2\r");
        EXPECT_EQ(e2e::occurrences(daemon.log(), "was damaged"), 1u) << daemon.log();
    }
}
