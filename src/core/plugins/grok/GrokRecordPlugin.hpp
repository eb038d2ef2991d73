#pragma once
// Grok's record plugin: an agent's record is its session directory under the home's
// .grok/sessions; a session reads chat_history.jsonl incrementally and lays the directory's
// summary.json over it, re-reading the summary only when that file changes.

#include "core/plugins/AgentRecordPlugin.hpp"
#include "core/records/RecordLocator.hpp"

#include <memory>
#include <string>

namespace tolvan {

class GrokRecordPlugin final : public AgentRecordPlugin {
public:
    /// A plugin with a locator of its own for `home`.
    explicit GrokRecordPlugin(const std::string& home);
    explicit GrokRecordPlugin(std::shared_ptr<RecordLocator> locator);

    std::string agentName() const override { return "grok"; }
    /// The session directory as path, its chat history as watched path; nothing without a
    /// session identifier or when the directory is not found.
    std::optional<AgentRecordLocation> locate(const AgentRecordContext& context) override;
    std::shared_ptr<AgentRecordSession> makeSession(const AgentRecordLocation& location) override;

    const std::shared_ptr<RecordLocator>& locator() const { return locator_; }

private:
    std::shared_ptr<RecordLocator> locator_;
};

} // namespace tolvan
