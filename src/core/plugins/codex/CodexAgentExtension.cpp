/*
 * Puts the Codex plugins together into one extension.
 */
#include "core/plugins/codex/CodexAgentExtension.hpp"

#include "core/plugins/codex/CodexAnswerPlugin.hpp"
#include "core/plugins/codex/CodexCommandPlugin.hpp"
#include "core/plugins/codex/CodexInputPlugin.hpp"
#include "core/plugins/codex/CodexRecordPlugin.hpp"
#include "core/plugins/codex/CodexScreenReading.hpp"

namespace tolvan::CodexAgentExtension {

// Only the record plugin depends on the home. The plugins are passed by position, with the answer
// plugin fourth, between input and command.
AgentExtension make(const std::string& home) {
    return AgentExtension(
        "codex", std::make_shared<CodexRecordPlugin>(home), std::make_shared<CodexScreenPlugin>(),
        std::make_shared<CodexInputPlugin>(), std::make_shared<CodexAnswerPlugin>(),
        std::make_shared<CodexCommandPlugin>());
}

} // namespace tolvan::CodexAgentExtension
