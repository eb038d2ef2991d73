#include "core/plugins/claude/BuiltInAgentExtensions.hpp"

#include "core/plugins/claude/ClaudeRecordPlugin.hpp"
#include "core/plugins/claude/ClaudeScreenPlugin.hpp"
#include "core/plugins/grok/GrokRecordPlugin.hpp"
#include "core/plugins/grok/GrokScreenPlugin.hpp"
#include "core/records/RecordLocator.hpp"

namespace tolvan {

AgentExtensions builtInAgentExtensions(const std::string& home) {
    std::vector<AgentExtension> extensions;
    extensions.emplace_back("claude", std::make_shared<ClaudeRecordPlugin>(home),
                            std::make_shared<ClaudeScreenPlugin>(),
                            std::make_shared<ClaudeInputPlugin>());
    extensions.emplace_back("grok", std::make_shared<GrokRecordPlugin>(home),
                            std::make_shared<GrokScreenPlugin>());
    // Names are distinct and every plugin carries its extension's name, so this cannot throw.
    return AgentExtensions(extensions);
}

AgentExtensions builtInAgentExtensions() {
    return builtInAgentExtensions(RecordLocator::defaultHome());
}

AgentRecordPlugins builtInRecordPlugins(const std::string& home) {
    return builtInAgentExtensions(home).recordPlugins;
}
AgentRecordPlugins builtInRecordPlugins() {
    return builtInAgentExtensions().recordPlugins;
}
AgentScreenPlugins builtInScreenPlugins() {
    return builtInAgentExtensions().screenPlugins;
}
AgentInputPlugins builtInInputPlugins() {
    return builtInAgentExtensions().inputPlugins;
}
AgentAnswerPlugins builtInAnswerPlugins() {
    return builtInAgentExtensions().answerPlugins;
}
AgentCommandPlugins builtInCommandPlugins() {
    return builtInAgentExtensions().commandPlugins;
}

} // namespace tolvan
