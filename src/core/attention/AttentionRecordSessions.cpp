// The attention engine's record sessions: where an agent's record is, the reading session kept
// for each record (closed once idle), the stamps that tell whether a record changed, and the
// refresh's kept look at each record. Runs on the refresh's thread and on the worker pool's, which
// look at agents side by side: every map here is under `tailsLock_`, and a record is read outside
// it.

#include "core/attention/AttentionEngine.hpp"
#include "core/attention/CardBuilder.hpp"

#include <sys/stat.h>

namespace tolvan {
namespace {

constexpr auto sessionIdleLimit = std::chrono::seconds(600);

} // namespace

void AttentionEngine::closeIdleRecordSessions() {
    // Record sessions idle for ten minutes are closed now and then, not on every lookup nor on
    // every refresh: a walk of thousands of sessions every two seconds would close each at most
    // seconds sooner.
    const Date at = now();
    std::lock_guard guard(tailsLock_);
    if (sessionsClosedAt_ && at - *sessionsClosedAt_ < std::chrono::seconds(30) &&
        at >= *sessionsClosedAt_)
        return;
    sessionsClosedAt_ = at;
    std::erase_if(recordSessions_, [&](const auto& cached) {
        return at - cached.second.lastUsed >= sessionIdleLimit;
    });
}

AgentRecordContext AttentionEngine::context(const PanexAgent& agent) const {
    return AgentRecordContext{agent.agent, agent.sessionID, agent.cwd, agent.terminalTitle};
}

bool AttentionEngine::hasCurrentRecord(const PanexAgent& agent) {
    std::lock_guard guard(tailsLock_);
    auto entry = resetSessions_.find(agent.paneID);
    if (entry == resetSessions_.end())
        return true;
    if (entry->second.first == agent.agent) {
        if (auto plugin = extensions_.recordPlugins.plugin(agent.agent))
            if (!plugin->isCurrent(context(agent), entry->second.second))
                return false;
    }
    resetSessions_.erase(entry);
    return true;
}

std::optional<std::pair<std::shared_ptr<AgentRecordPlugin>, AgentRecordLocation>>
AttentionEngine::recordLocation(const PanexAgent& agent) {
    if (!hasCurrentRecord(agent))
        return std::nullopt;
    auto plugin = extensions_.recordPlugins.plugin(agent.agent);
    if (!plugin)
        return std::nullopt;
    auto location = plugin->locate(context(agent));
    if (!location)
        return std::nullopt;
    return std::make_pair(std::move(plugin), std::move(*location));
}

std::shared_ptr<AgentRecordSession> AttentionEngine::recordSession(const PanexAgent& agent) {
    auto found = recordLocation(agent);
    if (!found)
        return nullptr;
    RecordSessionKey key{agent.agent, found->second};
    std::lock_guard guard(tailsLock_);
    const Date at = now();
    // The other idle sessions are swept by each refresh; this one is checked on every use.
    if (auto cached = recordSessions_.find(key); cached != recordSessions_.end()) {
        if (at - cached->second.lastUsed < sessionIdleLimit) {
            cached->second.lastUsed = at;
            return cached->second.session;
        }
        recordSessions_.erase(cached);
    }
    auto session = found->first->makeSession(found->second);
    recordSessions_.insert_or_assign(std::move(key), CachedSession{session, at});
    return session;
}

void AttentionEngine::resetConversation(const PanexAgent& agent) {
    if (!extensions_.recordPlugins.plugin(agent.agent) || !agent.sessionID)
        return;
    std::lock_guard guard(tailsLock_);
    resetSessions_.insert_or_assign(agent.paneID, std::make_pair(agent.agent, *agent.sessionID));
    ++resets_;
}

std::optional<StatusLine> AttentionEngine::statusLine(const PanexAgent& agent) {
    auto session = recordSession(agent);
    if (!session)
        return std::nullopt;
    return session->statusLine();
}

void AttentionEngine::dropStaleLook(const PanexAgent& agent) {
    std::shared_ptr<const RecordLook> stale;
    {
        std::lock_guard guard(tailsLock_);
        auto kept = keptTranscripts_.find(agent.paneID);
        if (kept == keptTranscripts_.end())
            return;
        const RecordStamp& stamp = kept->second.stamp;
        if (stamp.file && fileStamp(stamp.key.location.watchedPath) == stamp.file)
            return;
        stale = std::move(kept->second.look);
        keptTranscripts_.erase(kept);
    }
    // Freed here, not under the lock: it may be a long message's older form.
}

std::optional<AgentRecordReading> AttentionEngine::recordReading(const PanexAgent& agent) {
    auto session = recordSession(agent);
    if (!session)
        return std::nullopt;
    dropStaleLook(agent);
    AgentRecordReading reading = session->read();
    reading.transcript = artifactLinked(std::move(reading.transcript),
                                        agent.foregroundCwd ? *agent.foregroundCwd : agent.cwd);
    return reading;
}

std::optional<AgentRecordReading> AttentionEngine::wholeRecordReading(const PanexAgent& agent,
                                                                      bool keep) {
    auto session = recordSession(agent);
    if (!session)
        return std::nullopt;
    dropStaleLook(agent);
    AgentRecordReading reading = session->readWhole(keep);
    reading.transcript = artifactLinked(std::move(reading.transcript),
                                        agent.foregroundCwd ? *agent.foregroundCwd : agent.cwd);
    return reading;
}

std::optional<Transcript> AttentionEngine::transcript(const PanexAgent& agent) {
    auto reading = recordReading(agent);
    if (!reading)
        return std::nullopt;
    return std::move(reading->transcript);
}

std::shared_ptr<const AttentionEngine::RecordLook>
AttentionEngine::RecordLook::of(std::optional<Transcript> transcript) {
    if (!transcript)
        return nullptr;
    auto look = std::make_shared<RecordLook>();
    look->summary = CardBuilder::summarize(*transcript);
    look->transcript = std::move(*transcript);
    return look;
}

std::optional<AttentionEngine::RecordStamp> AttentionEngine::recordStamp(const PanexAgent& agent,
                                                                         std::uint64_t* mark) {
    auto found = recordLocation(agent);
    if (!found)
        return std::nullopt;
    RecordStamp stamp{RecordSessionKey{agent.agent, std::move(found->second)},
                      agent.foregroundCwd ? *agent.foregroundCwd : agent.cwd, std::nullopt};
    if (mark)
        *mark = recordFiles_.look(stamp.key.location.watchedPath).mark.value_or(0);
    stamp.file = fileStamp(stamp.key.location.watchedPath);
    return stamp;
}

std::optional<std::pair<std::int64_t, std::int64_t>>
AttentionEngine::fileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::make_pair(static_cast<std::int64_t>(info.st_size),
                          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                              info.st_mtim.tv_nsec);
}

void AttentionEngine::keepSessionsOf(const std::vector<std::shared_ptr<const AgentLook>>& before,
                                     const std::vector<std::shared_ptr<const AgentLook>>& found,
                                     Date at) {
    std::vector<const AgentLook*> kept;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i] && found[i] == before[i])
            kept.push_back(found[i].get());
    keepSessionsOf(kept, at);
}

void AttentionEngine::keepSessionsOf(const std::vector<const AgentLook*>& kept, Date at) {
    // Sessions expire after minutes idle; telling them once a minute is enough, and spares a
    // look-up per agent on every refresh.
    std::vector<const RecordSessionKey*> due;
    for (const AgentLook* look : kept) {
        if (!look->record)
            continue;
        const Date told{Date::duration(look->sessionToldAt.load())};
        if (at - told < std::chrono::minutes(1) && at >= told)
            continue;
        look->sessionToldAt.store(at.time_since_epoch().count());
        due.push_back(&look->record->key);
    }
    if (due.empty())
        return;
    std::lock_guard guard(tailsLock_);
    for (const RecordSessionKey* key : due)
        if (auto session = recordSessions_.find(*key); session != recordSessions_.end())
            session->second.lastUsed = at;
}

std::shared_ptr<const AttentionEngine::RecordLook>
AttentionEngine::keptTranscript(const PanexAgent& agent) {
    return keptTranscript(agent, recordStamp(agent));
}

std::shared_ptr<const AttentionEngine::RecordLook>
AttentionEngine::keptTranscript(const PanexAgent& agent, const std::optional<RecordStamp>& stamp) {
    if (!stamp) {
        std::lock_guard guard(tailsLock_);
        keptTranscripts_.erase(agent.paneID);
        return nullptr;
    }
    if (!stamp->file)
        return RecordLook::of(transcript(agent));
    {
        std::lock_guard guard(tailsLock_);
        auto kept = keptTranscripts_.find(agent.paneID);
        if (kept != keptTranscripts_.end() && kept->second.stamp.sameFile(*stamp)) {
            // The session was used: it must not expire while its record stays the same.
            if (auto session = recordSessions_.find(stamp->key); session != recordSessions_.end())
                session->second.lastUsed = now();
            return kept->second.look;
        }
        // A look at the record before it changed is replaced below: let go of it first, so
        // that a message written again is not held in its older form while its newest is read.
        if (kept != keptTranscripts_.end())
            keptTranscripts_.erase(kept);
    }
    // The stamp was taken before reading: a record that grows during the read differs at the
    // next look.
    std::shared_ptr<const RecordLook> read = RecordLook::of(transcript(agent));
    std::lock_guard guard(tailsLock_);
    if (read)
        keptTranscripts_.insert_or_assign(agent.paneID, KeptTranscript{*stamp, read});
    else
        keptTranscripts_.erase(agent.paneID);
    return read;
}

std::optional<std::string> AttentionEngine::recordPath(const PanexAgent& agent) {
    auto found = recordLocation(agent);
    if (!found)
        return std::nullopt;
    return found->second.watchedPath;
}

} // namespace tolvan
