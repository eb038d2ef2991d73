// A byte range of an artifact fetched for a device that cannot reach the machine itself: the
// request is checked before anything is sent, a machine that cannot serve artifacts is told in
// words without a channel opened, and the daemon's reply must answer the request it was asked.

#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "core/records/AttachmentTypes.hpp"
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

namespace artifactchunk {

// Has the shape of an artifact id that passes the request check: the cases using it with an
// allowed length get as far as the machine lookup, while "../etc/passwd" is refused before that.
const std::string artifact(64, 'a');

MachineSnapshot idle(const std::string& machine) {
    MachineSnapshot snapshot;
    snapshot.machine = machine;
    snapshot.takenAt = std::chrono::system_clock::now();
    return snapshot;
}

/// A fleet linked to a scripted daemon that grants `grant` and answers "artifact.get" with
/// `reply` (given the request's parameters), counting the requests it was sent.
struct Linked {
    // Declared before the daemon because the daemon's initializer builds its socket path from
    // dir.path(); members are initialized in declaration order.
    TempDir dir;
    ScriptedDaemon daemon{dir.path() + "/d.sock"};
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    // Atomic because the daemon's callback raises it while the test's own thread reads it.
    std::atomic<int> asked{0};
    std::function<JSON(const JSON& params)> reply;

    // The grant and the callbacks are in place before the daemon starts, and the machine is added
    // only once the daemon is running, so the first subscription already finds the snapshot to
    // push.
    explicit Linked(JSON grant) {
        daemon.grant = std::move(grant);
        const JSON pushed = idle("studio").encode();
        daemon.onSubscribe = [pushed](ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(pushed));
        };
        daemon.onCall = [this](const JSON& request) -> JSON {
            const auto* method = request.stringMember("method");
            // Other calls get a null answer and are left out of the count, so `asked` stands for
            // artifact requests alone.
            if (!method || *method != "artifact.get")
                return JSON();
            ++asked;
            return reply ? reply(*request.member("params")) : JSON();
        };
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        daemon.start();
        fleet->add("studio", Endpoint::local(daemon.socket()));
    }
    // Drives the main queue until the machine is known, connected and has its link. A false result
    // means the wait ran out, so tests assert it before asking for anything.
    bool linked() {
        return main->runUntil(
            [&] {
                const MachineState* state = fleet->machine("studio");
                return state && state->connected() && state->link;
            },
            10);
    }
    /// Asks for the range and waits for the answer.
    std::optional<ArtifactChunkAnswer> ask(const WatchArtifactRequest& request) {
        // Stays empty if the wait ends without a callback, which callers tell apart from an answer
        // that holds an error.
        std::optional<ArtifactChunkAnswer> answer;
        FleetCalls(*fleet).artifactChunk(request, [&](ArtifactChunkAnswer a) { answer = a; });
        main->runUntil([&] { return answer.has_value(); }, 20);
        return answer;
    }
};

/// The text of the error the answer holds; empty when it holds a chunk.
std::string failure(const ArtifactChunkAnswer& answer) {
    // get() either returns the chunk or throws the stored error, so the text is obtained by
    // catching it; an answer with a chunk falls through to the empty string.
    try {
        answer.get();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

} // namespace artifactchunk

using namespace artifactchunk;

TEST(ArtifactChunk, AMachineThatCannotServeArtifactsIsToldInWordsWithNothingSent) {
    // The grant has no "artifacts" entry, yet the link must be up: otherwise the last case would
    // fail for want of a connection and not for want of the grant.
    Linked withoutArtifacts(JSON::Object{{"commands", true}});
    ASSERT_TRUE(withoutArtifacts.linked());
    struct Case {
        const char* what;
        WatchArtifactRequest request;
        std::string error;
        // Which exception type get() must throw: SendError when true, AttachmentTransferError when
        // false.
        bool sendError;
    };
    // The first three cases name "studio", which is linked but grants no artifacts, and still
    // expect the invalid-request text: the request is checked before the machine. 32769 is 32 KiB
    // plus one byte.
    for (const Case& c : std::vector<Case>{
             {"an id that is not an artifact's",
              {"studio", "../etc/passwd", 0, 10},
              "invalid attachment transfer: invalid Watch artifact request",
              false},
             {"no bytes asked for",
              {"studio", artifact, 0, 0},
              "invalid attachment transfer: invalid Watch artifact request",
              false},
             {"more than one request may ask",
              {"studio", artifact, 0, 32769},
              "invalid attachment transfer: invalid Watch artifact request",
              false},
             {"an unknown machine",
              {"nowhere", artifact, 0, 10},
              "Connect this machine and update Tolvan to fetch images",
              true},
             {"a daemon that grants no artifacts",
              {"studio", artifact, 0, 10},
              "Connect this machine and update Tolvan to fetch images",
              true},
         }) {
        SCOPED_TRACE(c.what);
        std::optional<ArtifactChunkAnswer> answer = withoutArtifacts.ask(c.request);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->chunk);
        EXPECT_EQ(failure(*answer), c.error);
        // failure() keeps only the text, so get() is called again to check the type; a stored
        // error is thrown on each call.
        try {
            answer->get();
        } catch (const SendError& error) {
            EXPECT_TRUE(c.sendError);
            EXPECT_EQ(error.description, c.error);
        } catch (const AttachmentTransferError&) {
            EXPECT_FALSE(c.sendError);
        } catch (...) {
            ADD_FAILURE() << "another error";
        }
    }
    // Checked after all five cases, so a single request sent by any one of them fails the test.
    EXPECT_EQ(withoutArtifacts.asked.load(), 0);
}

TEST(ArtifactChunk, TheDaemonsBytesComeBackOnlyWhenTheyAnswerTheRequest) {
    Linked served(JSON::Object{{"commands", true}, {"artifacts", true}});
    ASSERT_TRUE(served.linked());
    // Asks for 6 bytes from offset 4, that is bytes 4 to 9.
    const WatchArtifactRequest request{"studio", artifact, 4, 6};
    struct Case {
        const char* what;
        std::int64_t offset;
        // The size of the whole artifact as the daemon states it, not the length of the returned
        // data.
        std::int64_t size;
        std::string data;
        std::string error;
    };
    // With size 10, 10 - 4 = 6 bytes remain and "456789" fills the request. With size 6 only 2
    // remain, so "45" is a valid short answer but the 4 bytes of "4567" are too many. A reply for
    // offset 0 does not match the 4 asked for.
    for (const Case& c : std::vector<Case>{
             {"the range asked for", 4, 10, "456789", ""},
             {"the last bytes of a short artifact", 4, 6, "45", ""},
             {"the range of another offset", 0, 10, "012345", "refused"},
             {"more bytes than the artifact holds past the offset", 4, 6, "4567",
              "invalid attachment transfer: invalid Watch artifact reply"},
         }) {
        SCOPED_TRACE(c.what);
        // Echoes the requested id, so a refusal can come only from the offset, size or data of the
        // case.
        served.reply = [&](const JSON& params) -> JSON {
            return JSON::Object{{"id", *params.stringMember("id")},
                                {"offset", c.offset},
                                {"size", c.size},
                                {"data", base64Encode(c.data)}};
        };
        std::optional<ArtifactChunkAnswer> answer = served.ask(request);
        ASSERT_TRUE(answer);
        if (!c.error.empty()) {
            EXPECT_FALSE(answer->chunk);
            // The daemon client refuses a reply for another range itself; the chunk's own check
            // catches what it lets through.
            EXPECT_FALSE(failure(*answer).empty());
            // "refused" is a marker in the table, not an expected text: that case only requires
            // some error.
            if (c.error != "refused")
                EXPECT_EQ(failure(*answer), c.error);
            continue;
        }
        ASSERT_TRUE(answer->chunk) << failure(*answer);
        EXPECT_EQ(answer->get(), (WatchArtifactChunk{"studio", artifact, 4, c.size, c.data}));
    }
}
