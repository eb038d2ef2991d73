/*
 * Finds a Claude Code session's file by its identifier and folder, and opens an incremental
 * session on the location found.
 */
#include "core/plugins/claude/ClaudeRecordPlugin.hpp"

#include "core/plugins/claude/JSONLRecordSession.hpp"
#include "core/records/ClaudeReader.hpp"

namespace tolvan {

ClaudeRecordPlugin::ClaudeRecordPlugin(const std::string& home)
    : locator_(std::make_shared<RecordLocator>(home)) {}

ClaudeRecordPlugin::ClaudeRecordPlugin(std::shared_ptr<RecordLocator> locator)
    : locator_(std::move(locator)) {}

std::optional<AgentRecordLocation> ClaudeRecordPlugin::locate(const AgentRecordContext& context) {
    // There is no fallback to the title or folder alone. The check also guards the dereference
    // below.
    if (!context.sessionID || context.sessionID->empty())
        return std::nullopt;
    std::optional<std::string> path = locator_->claudePath(*context.sessionID, context.cwd);
    if (!path)
        return std::nullopt;
    return AgentRecordLocation(*path);
}

std::shared_ptr<AgentRecordSession>
ClaudeRecordPlugin::makeSession(const AgentRecordLocation& location) {
    // The location supplies the watched path for the transcript; the record tagged claude serves
    // the status line.
    return std::make_shared<JSONLRecordSession<ClaudeParse>>(
        location, RecordLocator::Record{RecordLocator::Record::Kind::claude, location.path});
}

} // namespace tolvan
