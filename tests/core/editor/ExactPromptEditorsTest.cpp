/*
 * Tests the lease registry alone, without sockets or a daemon, on a clock that the tests move by
 * hand. A launch is prepared for a pane, bound to a session by activate or open, and then opens
 * leases that end as saved or cancelled. The calls made on a lease pass the session the pane has
 * now, and a different one ends an edit in progress. The tests cover replayed callbacks, replaced
 * launches, size and retention limits, and expiry.
 */
#include <gtest/gtest.h>

#include "core/editor/ExactPromptEditors.hpp"

namespace tolvan {
namespace {

using Code = ExactPromptEditorError::Code;
using State = ExactPromptEditorState;

struct Registry {
    // Stands still until a test adds to it, so ten minutes can pass without any waiting.
    std::chrono::steady_clock::time_point clock{};
    ExactPromptEditors editors;
    explicit Registry(std::int64_t maxBytes = ExactPromptEditors::defaultMaxTextBytes,
                      std::int64_t limit = 64)
        : editors(maxBytes, limit, limit, limit, [this] { return clock; }) {}

    /// A registration for `pane` activated on session `s`, and a lease opened with `text`.
    std::pair<std::string, ExactPromptEditorLease> lease(const std::string& pane,
                                                         const std::string& text = "draft",
                                                         const std::string& invocation = "i1") {
        // Each call prepares a new launch, which replaces an earlier one for the same pane. No
        // activate is needed: open binds the launch to the session itself.
        std::string launch = editors.prepare(pane, std::nullopt).launchID;
        return {launch, editors.open(launch, pane, "s", invocation, text, "s")};
    }
};

// Other exception types pass through and fail the test. When nothing is thrown the failure is
// recorded first, so a test that expects the returned missing code fails as well.
Code codeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const ExactPromptEditorError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no error";
    return Code::missing;
}

TEST(ExactPromptEditors, CallbackOpensALeaseAndRepeatsAnswerTheSame) {
    Registry r;
    // Named references rather than structured bindings (here and below): the lambdas capture
    // them, which clang 14 refuses for bindings.
    auto launchAndLease = r.lease("w1");
    auto& launch = launchAndLease.first;
    auto& lease = launchAndLease.second;
    EXPECT_EQ(lease.state, State::editing);
    EXPECT_EQ(lease.leaseID.size(), 36u);
    // The same launch, invocation and text return the lease already open, so a repeated callback
    // cannot start a second edit.
    EXPECT_EQ(r.editors.open(launch, "w1", "s", "i1", "draft", "s"), lease);
    EXPECT_TRUE(r.editors.configured("w1", "s"));
    EXPECT_FALSE(r.editors.configured("w1", "other"));

    r.editors.update(lease.leaseID, "better", "s");
    auto finish = r.editors.finish(lease.leaseID, true, "s");
    EXPECT_TRUE(finish.saved);
    EXPECT_EQ(finish.text, "better");
    // A replay is matched against the text first sent, "draft", and answered with the lease as it
    // is now, saved with "better".
    auto replay = r.editors.open(launch, "w1", "s", "i1", "draft", "s");
    EXPECT_EQ(replay.state, State::saved);
    EXPECT_EQ(replay.text, "better");
    // Same pair, other text: conflict. Finish again: same outcome; the other flag: finished.
    EXPECT_EQ(codeOf([&] { r.editors.open(launch, "w1", "s", "i1", "other", "s"); }),
              Code::conflict);
    EXPECT_EQ(r.editors.finish(lease.leaseID, true, "s"), finish);
    EXPECT_EQ(codeOf([&] { r.editors.finish(lease.leaseID, false, "s"); }), Code::finished);
    EXPECT_EQ(codeOf([&] { r.editors.update(lease.leaseID, "x", "s"); }), Code::finished);
    // The report is accepted here because the lease was saved; a cancelled lease answers finished.
    r.editors.markApplied(lease.leaseID, "s");
    EXPECT_TRUE(r.editors.wasApplied(lease.leaseID));
}

TEST(ExactPromptEditors, RegistrationAndSessionChecks) {
    Registry r;
    std::string first = r.editors.prepare("w1", std::nullopt).launchID;
    EXPECT_EQ(codeOf([&] { r.editors.activate("nope", "w1", "s"); }), Code::missing);
    EXPECT_EQ(codeOf([&] { r.editors.activate(first, "w2", "s"); }), Code::paneMismatch);
    EXPECT_EQ(codeOf([&] { r.editors.activate(first, "w1", std::nullopt); }),
              Code::sessionMismatch);
    // The third argument and the last one must both be present and agree; here one is absent, and
    // below they differ.
    EXPECT_EQ(codeOf([&] { r.editors.open(first, "w1", std::nullopt, "i", "t", "s"); }),
              Code::sessionMismatch);
    EXPECT_EQ(codeOf([&] { r.editors.open(first, "w1", "a", "i", "t", "b"); }),
              Code::sessionMismatch);
    // None of the refused calls above has bound the launch, so it can still be bound to "s".
    r.editors.activate(first, "w1", "s");
    // Reported and current agree but differ from the bound session.
    EXPECT_EQ(codeOf([&] { r.editors.open(first, "w1", "t", "i", "x", "t"); }), Code::conflict);

    auto lease = r.editors.open(first, "w1", "s", "i", "orig", "s");
    r.editors.update(lease.leaseID, "changed", "s");
    // Preparing the pane again replaces the first launch and cancels the lease being edited under
    // it.
    std::string second = r.editors.prepare("w1", std::nullopt).launchID;
    EXPECT_NE(first, second);
    EXPECT_EQ(codeOf([&] { r.editors.activate(first, "w1", "s"); }), Code::conflict);
    EXPECT_EQ(codeOf([&] { r.editors.open(first, "w1", "s", "j", "t", "s"); }), Code::conflict);
    auto cancelled = r.editors.get(lease.leaseID, "s");
    EXPECT_EQ(cancelled.state, State::cancelled);
    // Cancelling brings back the text the lease was opened with and drops the update to "changed".
    EXPECT_EQ(cancelled.text, "orig");
    // A cancelled lease answers either flag with its state, while a saved one throws finished for
    // the other flag.
    EXPECT_EQ(r.editors.finish(lease.leaseID, true, "s").state, State::cancelled);
    EXPECT_EQ(r.editors.finish(lease.leaseID, false, "s").state, State::cancelled);
}

TEST(ExactPromptEditors, AChangedSessionCancelsTheEditingLease) {
    Registry r;
    auto lease = r.lease("w1", "orig").second;
    r.editors.update(lease.leaseID, "new", "s");
    // Reading with another session doesn't throw: the call itself cancels the lease and returns
    // the result.
    auto seen = r.editors.get(lease.leaseID, "other");
    EXPECT_EQ(seen.state, State::cancelled);
    EXPECT_EQ(seen.text, "orig");
    EXPECT_EQ(r.editors.active("w1", "s"), std::nullopt);

    auto lease2 = r.lease("w2").second;
    EXPECT_EQ(codeOf([&] { r.editors.update(lease2.leaseID, "x", std::nullopt); }),
              Code::sessionMismatch);
    // The update threw, yet it also cancelled the lease, so the right session finds it ended
    // afterwards.
    EXPECT_EQ(r.editors.get(lease2.leaseID, "s").state, State::cancelled);
    EXPECT_EQ(codeOf([&] { r.editors.markApplied(lease2.leaseID, "s"); }), Code::finished);

    // A second invocation in one pane cancels the first lease.
    auto launch3AndLease3 = r.lease("w3", "a", "i1");
    auto& launch3 = launch3AndLease3.first;
    auto& lease3 = launch3AndLease3.second;
    auto next = r.editors.open(launch3, "w3", "s", "i2", "b", "s");
    EXPECT_EQ(r.editors.get(lease3.leaseID, "s").state, State::cancelled);
    // The older lease doesn't block the pane: the newest invocation is the active one.
    EXPECT_EQ(r.editors.active("w3", "s"), next);
}

TEST(ExactPromptEditors, SizeLimitIsInclusive) {
    Registry r(4);
    std::string launch = r.editors.prepare("w1", std::nullopt).launchID;
    EXPECT_EQ(codeOf([&] { r.editors.open(launch, "w1", "s", "i", "12345", "s"); }),
              Code::tooLarge);
    // Four bytes just fit the limit of 4. The refused try above left no record either, or the same
    // invocation with another text would be a conflict.
    auto lease = r.editors.open(launch, "w1", "s", "i", "1234", "s");
    // The limit counts bytes, not characters: each \xc3\xa9 is one letter of two bytes, so these
    // three characters take 2 + 2 + 1 = 5.
    EXPECT_EQ(codeOf([&] { r.editors.update(lease.leaseID, "\xc3\xa9\xc3\xa9x", "s"); }),
              Code::tooLarge);
    // A text that is too large is refused without ending the edit.
    EXPECT_EQ(r.editors.get(lease.leaseID, "s").state, State::editing);
}

TEST(ExactPromptEditors, RetentionForgetsTheOldestEndedLease) {
    Registry limited(ExactPromptEditors::defaultMaxTextBytes, 0); // acts as 1
    auto l1AndA = limited.lease("w1", "x", "i1");
    auto& l1 = l1AndA.first;
    auto& a = l1AndA.second;
    limited.editors.finish(a.leaseID, true, "s");
    limited.editors.markApplied(a.leaseID, "s");
    auto b = limited.editors.open(l1, "w1", "s", "i2", "y", "s");
    // One ended lease is kept. Now that b has ended too, a is forgotten along with its applied
    // mark, and wasApplied answers false instead of throwing.
    limited.editors.finish(b.leaseID, true, "s");
    EXPECT_EQ(codeOf([&] { limited.editors.get(a.leaseID, "s"); }), Code::missing);
    EXPECT_FALSE(limited.editors.wasApplied(a.leaseID));
    // Its replay record went with it: the same callback opens a new lease.
    EXPECT_NE(limited.editors.open(l1, "w1", "s", "i1", "x", "s").leaseID, a.leaseID);

    Registry r;
    std::string launch = r.editors.prepare("w", std::nullopt).launchID;
    std::string firstLease;
    // With a limit of 64, the 65th ended lease pushes out the first. Each invocation needs its own
    // name, or open would replay the ended lease instead of adding one.
    for (int i = 0; i < 65; ++i) {
        auto lease = r.editors.open(launch, "w", "s", "i" + std::to_string(i), "t", "s");
        if (i == 0)
            firstLease = lease.leaseID;
        r.editors.finish(lease.leaseID, true, "s");
    }
    EXPECT_EQ(codeOf([&] { r.editors.get(firstLease, "s"); }), Code::missing);
}

TEST(ExactPromptEditors, ALeaseNoClientTouchesForTenMinutesIsCancelled) {
    Registry r;
    auto lease = r.lease("w1", "orig").second;
    r.clock += std::chrono::minutes(9);
    r.editors.update(lease.leaseID, "touched", "s"); // a client's touch restarts the wait
    r.clock += std::chrono::minutes(9);
    // Nine minutes have passed since the update at minute 9. If this read or the active call below
    // counted as a touch, the lease would survive the next minute.
    EXPECT_EQ(r.editors.get(lease.leaseID, "s", false).state, State::editing);
    EXPECT_TRUE(r.editors.active("w1", "s")); // watching the pane is no touch either
    // Minute 19 is exactly ten minutes after the last touch, and that already counts as expired.
    r.clock += std::chrono::minutes(1);
    // The shim's own polling does not keep the lease alive.
    auto expired = r.editors.get(lease.leaseID, "s", false);
    EXPECT_EQ(expired.state, State::cancelled);
    // Expiry cancels like any other end without saving, so the text "touched" is dropped.
    EXPECT_EQ(expired.text, "orig");
}

} // namespace
} // namespace tolvan
