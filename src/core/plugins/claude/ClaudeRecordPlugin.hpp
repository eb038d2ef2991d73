#pragma once
// Claude Code's record plugin: an agent's record is its session's JSONL file under the home's
// .claude/projects, read incrementally by a session over the Claude Code parser.

#include "core/plugins/AgentRecordPlugin.hpp"
#include "core/records/RecordLocator.hpp"

#include <memory>
#include <string>

namespace tolvan {

class ClaudeRecordPlugin final : public AgentRecordPlugin {
public:
    /// A plugin with a locator of its own for `home`.
    explicit ClaudeRecordPlugin(const std::string& home);
    explicit ClaudeRecordPlugin(std::shared_ptr<RecordLocator> locator);

    std::string agentName() const override { return "claude"; }
    /// The session's file (as path and watched path) when the context has a session identifier
    /// and the file is found; nothing otherwise.
    std::optional<AgentRecordLocation> locate(const AgentRecordContext& context) override;
    /// A session over the Claude Code parser with its own status tail.
    std::shared_ptr<AgentRecordSession> makeSession(const AgentRecordLocation& location) override;

    const std::shared_ptr<RecordLocator>& locator() const { return locator_; }

private:
    std::shared_ptr<RecordLocator> locator_;
};

} // namespace tolvan
