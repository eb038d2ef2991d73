/*
 * Serves the plugin interface by passing look-ups and claims to the index and wrapping a found
 * path in a location, from which makeSession() builds a reader. Within a session, read() and
 * readWhole() go through one shared tail and differ in how far they reach, while statusLine() uses
 * a separate tail.
 */
#include "core/plugins/codex/CodexRecordPlugin.hpp"

#include "platform/Random.hpp"

namespace tolvan {

CodexRecordSession::CodexRecordSession(AgentRecordLocation location)
    : location_(std::move(location)),
      tail_(randomUUID(), RecordRetention::headBytes, RecordRetention::tailBytes,
            RecordRetention::maxEntries, RecordRetention::maxBytes) {}

AgentRecordReading CodexRecordSession::read() {
    return reading(RecordTail<CodexParse>::Reach::brief);
}

AgentRecordReading CodexRecordSession::readWhole(bool keep) {
    return reading(keep ? RecordTail<CodexParse>::Reach::whole
                        : RecordTail<CodexParse>::Reach::wholeOnce);
}

// Follows watchedPath, whereas statusLine() follows path. The transcript and generation are moved
// out of the tail's result, so they must not be read from it afterwards.
AgentRecordReading CodexRecordSession::reading(RecordTail<CodexParse>::Reach reach) {
    RecordTail<CodexParse>::Reading reading = tail_.read(location_.watchedPath, reach);
    return AgentRecordReading{std::move(reading.transcript), std::move(reading.generation),
                              reading.entryBase, reading.usersBeforeBase, reading.whole};
}

std::optional<StatusLine> CodexRecordSession::statusLine() {
    return status_.read(location_.path);
}

CodexRecordPlugin::CodexRecordPlugin(std::string home)
    : index_(std::make_shared<CodexRecordIndex>(std::move(home))) {}

// The index stays shared with the caller, so claims noted through the plugin also govern look-ups
// made on it directly.
CodexRecordPlugin::CodexRecordPlugin(std::shared_ptr<CodexRecordIndex> index)
    : index_(std::move(index)) {}

std::optional<AgentRecordLocation> CodexRecordPlugin::locate(const AgentRecordContext& context) {
    std::optional<std::string> path = index_->locate(context);
    if (!path)
        return std::nullopt;
    return AgentRecordLocation(*path);
}

void CodexRecordPlugin::noteAgents(const std::vector<AgentRecordContext>& contexts) {
    index_->noteAgents(contexts);
}

bool CodexRecordPlugin::isCurrent(const AgentRecordContext& context, const std::string& resetFrom) {
    // Presence is tested before the identifier is read, so a context without one is not current,
    // whatever resetFrom holds.
    return context.sessionID && *context.sessionID != resetFrom;
}

std::shared_ptr<AgentRecordSession>
CodexRecordPlugin::makeSession(const AgentRecordLocation& location) {
    return std::make_shared<CodexRecordSession>(location);
}

} // namespace tolvan
