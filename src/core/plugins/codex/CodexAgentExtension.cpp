#include "core/plugins/codex/CodexAgentExtension.hpp"

#include "core/plugins/codex/CodexRecordPlugin.hpp"

namespace tolvan::CodexAgentExtension {

AgentExtension make(const std::string& home) {
    return AgentExtension("codex", std::make_shared<CodexRecordPlugin>(home));
}

} // namespace tolvan::CodexAgentExtension
