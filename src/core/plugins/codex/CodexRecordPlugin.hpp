#pragma once
// Connects Codex agents to their session records: the index finds a pane's record, and a
// session reads it incrementally (transcript under a record tail, status under its own tail).

#include "agentkit/RecordTail.hpp"
#include "core/plugins/AgentRecordPlugin.hpp"
#include "core/plugins/codex/CodexReader.hpp"
#include "core/plugins/codex/CodexRecordIndex.hpp"
#include "core/plugins/codex/CodexStatusTail.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tolvan {

/// One watched Codex session record.
class CodexRecordSession : public AgentRecordSession {
public:
    explicit CodexRecordSession(AgentRecordLocation location);
    AgentRecordReading read() override;
    AgentRecordReading readWhole(bool keep) override;
    std::optional<StatusLine> statusLine() override;

private:
    AgentRecordReading reading(RecordTail<CodexParse>::Reach reach);

    AgentRecordLocation location_;
    RecordTail<CodexParse> tail_;
    CodexStatusTail status_;
};

class CodexRecordPlugin : public AgentRecordPlugin {
public:
    /// `home`: the folder under which Codex keeps ".codex".
    explicit CodexRecordPlugin(std::string home);
    /// A plugin on an index of its own making (tests give it a clock).
    explicit CodexRecordPlugin(std::shared_ptr<CodexRecordIndex> index);

    std::string agentName() const override { return "codex"; }
    std::optional<AgentRecordLocation> locate(const AgentRecordContext& context) override;
    void noteAgents(const std::vector<AgentRecordContext>& contexts) override;
    /// True when the agent reports a session identifier other than the one reset from.
    bool isCurrent(const AgentRecordContext& context, const std::string& resetFrom) override;
    std::shared_ptr<AgentRecordSession> makeSession(const AgentRecordLocation& location) override;

    const std::shared_ptr<CodexRecordIndex>& index() const { return index_; }

private:
    std::shared_ptr<CodexRecordIndex> index_;
};

} // namespace tolvan
