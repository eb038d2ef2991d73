// A record replaced by another file (written whole beside it and renamed over it, as editors and
// agents write a file), then appended to: tolvand follows the file now at the path, and every
// line appended after is pushed once to each watcher of the pane and served by the reply. The
// daemon, the multiplexer and its scripted agents are the test's own, so no other test writes to
// the records or holds them.

#include "DaemonProcess.hpp"
#include "SessionRecordFile.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "panex-sim/AgentScene.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvan;

namespace {

/// A user's message as a line of a Claude Code record.
std::string replacingUserLine(const std::string& text) {
    return JSON(JSON::object({{"type", "user"},
                              {"uuid", text},
                              {"timestamp", "2026-01-02T03:04:05Z"},
                              {"message", JSON::object({{"role", "user"}, {"content", text}})}}))
               .serialized() +
           "\n";
}

/// An assistant's message of about `bytes` bytes, named at its start.
std::string replacingLongLine(const std::string& name, std::size_t bytes) {
    std::string text = name;
    for (int row = 0; text.size() < bytes; ++row)
        text += "\n| " + std::to_string(row) + " | a row of a long table |";
    JSON block = JSON::object({{"type", "text"}, {"text", text}});
    return JSON(JSON::object({{"type", "assistant"},
                              {"uuid", name},
                              {"timestamp", "2026-01-02T03:04:05Z"},
                              {"message", JSON::object({{"id", "msg_" + name},
                                                        {"role", "assistant"},
                                                        {"content", JSON::array({block})}})}}))
               .serialized() +
           "\n";
}

std::string wholeFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

/// One subscribed connection that watches a pane, and how many of the conversation pushes it
/// read since it last forgot carried each entry text.
class ReplacedRecordWatcher {
public:
    ReplacedRecordWatcher(const std::string& socketPath, std::string pane)
        : socket_(LineSocket::connect(socketPath, 10)), pane_(std::move(pane)) {
        socket_->setReadTimeout(30);
        socket_->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        socket_->writeJSON(JSON::Object{{"id", 2},
                                        {"method", "conversation.watch"},
                                        {"params", JSON::Object{{"pane", pane_}, {"limit", 50}}}});
    }

    /// Reads until a push of the pane carries an entry whose text is `text` (any push when
    /// empty); false when none comes within the read timeout.
    bool until(const std::string& text) {
        try {
            while (std::optional<std::string> line = socket_->readLine()) {
                if (line->find(R"("event":"conversation")") == std::string::npos)
                    continue;
                JSON push = JSON::parse(*line);
                const auto* pane = push.stringMember("pane");
                if (!pane || pane->view() != pane_)
                    continue;
                bool carried = text.empty();
                const JSON* transcript = push.member("transcript");
                if (const JSON::Array* entries =
                        transcript ? transcript->arrayMember("entries") : nullptr)
                    for (const JSON& entry : *entries)
                        if (const auto* said = entry.stringMember("text")) {
                            ++counts_[said->str()];
                            carried = carried || said->view() == text;
                        }
                if (carried)
                    return true;
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << pane_ << " waiting for \"" << text << "\": " << error.what();
        }
        return false;
    }
    void forget() { counts_.clear(); }
    int count(const std::string& text) const {
        auto found = counts_.find(text);
        return found == counts_.end() ? 0 : found->second;
    }

private:
    std::shared_ptr<LineSocket> socket_;
    std::string pane_;
    std::map<std::string, int> counts_;
};

/// The entry texts of the pane's conversation as the daemon answers it now.
std::vector<std::string> answeredTexts(const std::string& socketPath, const std::string& pane) {
    auto socket = LineSocket::connect(socketPath, 10);
    socket->setReadTimeout(60);
    socket->writeJSON(JSON::Object{{"id", 7},
                                   {"method", "conversation"},
                                   {"params", JSON::Object{{"pane", pane}, {"limit", 50}}}});
    std::vector<std::string> texts;
    std::optional<JSON> reply = socket->readJSON();
    const JSON* result = reply ? reply->member("result") : nullptr;
    if (const JSON::Array* entries = result ? result->arrayMember("entries") : nullptr)
        for (const JSON& entry : *entries)
            if (const auto* said = entry.stringMember("text"))
                texts.push_back(said->str());
    return texts;
}

/// How a record is replaced.
struct Replacement {
    std::string name;
    bool shorter = false;  // the new file keeps only the record's first line
    std::size_t bytes = 0; // the new file carries a message this long
};

/// Replaces the pane's record twice by another file: first while its agent still holds it open
/// (so nothing says it is gone, only that a name left it), then the replacement, which nobody
/// holds. After each, lines are appended one at a time, each as soon as the one before was
/// pushed: two watchers are pushed each line once, and the reply serves them all.
void replaceTwiceThenAppend(const std::string& socketPath, const std::string& pane,
                            const std::string& record, const Replacement& how) {
    SCOPED_TRACE(how.name + " " + pane);
    std::vector<std::unique_ptr<ReplacedRecordWatcher>> watchers;
    for (int i = 0; i < 2; ++i) {
        watchers.push_back(std::make_unique<ReplacedRecordWatcher>(socketPath, pane));
        ASSERT_TRUE(watchers.back()->until(""));
    }
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("replacement " + std::to_string(round));
        const std::string marker = how.name + " replaced " + std::to_string(round);
        std::string text = wholeFile(record);
        if (how.shorter)
            text = text.substr(0, text.find('\n') + 1);
        if (how.bytes > 0)
            text += replacingLongLine(how.name + "-long-" + std::to_string(round), how.bytes);
        text += replacingUserLine(marker);
        std::ofstream(record + ".new") << text;
        std::filesystem::rename(record + ".new", record);
        for (auto& watcher : watchers) {
            ASSERT_TRUE(watcher->until(marker));
            watcher->forget();
        }

        std::vector<std::string> appended;
        for (int k = 1; k <= 3; ++k) {
            appended.push_back(marker + ", then appended " + std::to_string(k));
            const std::string line = replacingUserLine(appended.back());
            const int fd = ::open(record.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            ::close(fd);
            for (auto& watcher : watchers)
                ASSERT_TRUE(watcher->until(appended.back()));
        }
        for (const std::string& said : appended)
            for (auto& watcher : watchers)
                EXPECT_EQ(watcher->count(said), 1) << said;
        std::vector<std::string> answered = answeredTexts(socketPath, pane);
        std::vector<std::string> wanted{marker};
        wanted.insert(wanted.end(), appended.begin(), appended.end());
        ASSERT_GE(answered.size(), wanted.size());
        EXPECT_EQ(std::vector<std::string>(answered.end() - wanted.size(), answered.end()), wanted);
    }
}

/// The panes of the agents that are done with their turn, with their record files.
std::vector<std::pair<std::string, std::string>>
finishedRecords(const simtest::AgentScene& scene, const std::vector<PanexAgent>& agents) {
    std::vector<std::pair<std::string, std::string>> records;
    for (const PanexAgent& agent : agents)
        if (agent.status == panex::AgentStatus::Case::done ||
            agent.status == panex::AgentStatus::Case::idle)
            if (std::string path = daemontest::sessionRecordFile(scene.folder(), agent);
                !path.empty())
                records.emplace_back(agent.paneID, path);
    return records;
}

/// The panes and records of `count` agents done with their turns, as tolvand lists them, once it
/// lists them all (within a minute); fewer when it never did.
std::vector<std::pair<std::string, std::string>>
finishedRecordsOf(simtest::AgentScene& scene, const DaemonProcess& daemon, std::size_t count) {
    std::vector<std::pair<std::string, std::string>> records;
    simtest::waitUntil(
        [&] {
            try {
                records = finishedRecords(scene, DaemonClient(daemon.socket()).snapshot().agents);
            } catch (const std::exception&) {
                records.clear();
            }
            return records.size() == count;
        },
        std::chrono::seconds(60));
    return records;
}

} // namespace

TEST(ReplacedRecord, EveryAppendAfterAReplacementIsPushedOnceToEachWatcherAndServed) {
    const std::vector<Replacement> cases{
        {"shorter", true, 0},
        {"longer", false, 1536 * 1024},
    };
    simtest::AgentScene scene(
        std::vector<std::string>(cases.size(), std::string("works-and-finishes")), 12);
    DaemonProcess daemon(scene.folder(), scene.sim().socket(), scene.folder());
    // Every agent done with its turn and its record found, so that no agent writes meanwhile;
    // each case has a record of its own.
    const std::vector<std::pair<std::string, std::string>> records =
        finishedRecordsOf(scene, daemon, cases.size());
    ASSERT_EQ(records.size(), cases.size());
    for (std::size_t at = 0; at < cases.size(); ++at)
        ASSERT_NO_FATAL_FAILURE(replaceTwiceThenAppend(daemon.socket(), records[at].first,
                                                       records[at].second, cases[at]));
}

// A daemon that never looks at the multiplexer again on its own: the watch of the record alone
// must notice that the file its agent holds open is no longer the one at its path.
TEST(ReplacedRecord, AFileRenamedOverOneHeldOpenIsFollowedWithNoOtherLook) {
    simtest::AgentScene scene({"works-and-finishes"}, 12);
    ::setenv("TOLVAN_DATA_DIR", scene.file("data").c_str(), 1);
    auto engine = std::make_shared<AttentionEngine>(
        std::make_shared<const PanexClient>(scene.sim().socket()), "testbox", QueueOptions{},
        nullptr, builtInAgentExtensions(scene.folder()));
    auto daemon = TolvanDaemon::make(engine, scene.file("d.sock"));
    daemon->log = [](const std::string&) {};
    auto listener = LineSocket::listen(scene.file("d.sock"));
    std::thread accepting([&] { daemon->acceptLoop(listener); });

    std::vector<std::pair<std::string, std::string>> records;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<MachineSnapshot> seen = daemon->refresh();
            records = seen ? finishedRecords(scene, seen->agents)
                           : std::vector<std::pair<std::string, std::string>>{};
            return records.size() == 1;
        },
        std::chrono::seconds(60)));
    if (records.size() == 1)
        replaceTwiceThenAppend(scene.file("d.sock"), records[0].first, records[0].second,
                               {"unlooked", false, 0});

    listener->close();
    accepting.join();
    daemon.reset();
    ::unsetenv("TOLVAN_DATA_DIR");
}

// Written again and again as editors and agents write a file whole, each time a new file renamed
// over the record, then appended to in place: the watch follows the file now at the path.
TEST(ReplacedRecord, ARecordReplacedByAnotherFileIsFollowedInItsPlace) {
    simtest::AgentScene scene({"works-and-finishes"}, 12);
    DaemonProcess daemon(scene.folder(), scene.sim().socket(), scene.folder());
    const std::vector<std::pair<std::string, std::string>> records =
        finishedRecordsOf(scene, daemon, 1);
    ASSERT_EQ(records.size(), 1u);
    const std::string& pane = records[0].first;
    const std::string& record = records[0].second;
    auto socket = LineSocket::connect(daemon.socket(), 10);
    socket->setReadTimeout(20);
    socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
    socket->writeJSON(JSON::Object{{"id", 5},
                                   {"method", "conversation.watch"},
                                   {"params", JSON::Object{{"pane", pane}, {"limit", "50"}}}});
    // Waits for a push of the pane that carries `text`, the others passed by.
    auto pushOf = [&](const std::string& text) {
        try {
            while (auto event = socket->readJSON()) {
                const auto* kind = event->stringMember("event");
                if (kind && *kind == "conversation" &&
                    event->serialized().find(text) != std::string::npos)
                    return true;
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        return false;
    };
    auto line = [](const std::string& text, int i) {
        return replacingUserLine(text + " " + std::to_string(i));
    };
    // The first file stays open (its writer still holds it), so no event says it is gone: the
    // watch follows the file now at the path all the same.
    std::ifstream holder(record);
    const std::string kept = wholeFile(record);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::string text = kept;
        for (int i = 0; i < 100 && !done; ++i) {
            text += line("rewritten", i);
            {
                std::ofstream out(record + ".new");
                out << text;
            }
            std::filesystem::rename(record + ".new", record);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    EXPECT_TRUE(pushOf("rewritten "));
    // Then appended to in place: the new file is the one followed.
    std::thread appender;
    {
        done = true;
        writer.join();
        done = false;
        appender = std::thread([&] {
            for (int i = 0; i < 100 && !done; ++i) {
                {
                    std::ofstream out(record, std::ios::app);
                    out << line("appended", i);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    EXPECT_TRUE(pushOf("appended "));
    done = true;
    appender.join();
}
