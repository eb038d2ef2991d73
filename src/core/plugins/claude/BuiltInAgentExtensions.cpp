/*
 * Assembles the shipped agent extensions and a record locator that also handles Codex and pi
 * records. The locator owns a BuiltInRecordKinds, whose locate tags a record with its kind; read
 * and statusLine later choose the reader by that tag. The functions that return one plugin table
 * build the complete set first and keep a single table of it, so two calls give separate Claude
 * plugins with separate locators.
 */
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"

#include "core/panex/PanexAgent.hpp"
#include "core/plugins/claude/ClaudeCommandPlugin.hpp"
#include "core/plugins/claude/ClaudeRecordPlugin.hpp"
#include "core/plugins/claude/ClaudeScreenPlugin.hpp"
#include "core/plugins/codex/CodexAgentExtension.hpp"
#include "core/plugins/codex/CodexRecordPlugin.hpp"
#include "core/plugins/grok/GrokRecordPlugin.hpp"
#include "core/plugins/grok/GrokScreenPlugin.hpp"
#include "core/plugins/pi/PiAgentExtension.hpp"
#include "core/plugins/pi/PiReader.hpp"
#include "core/plugins/pi/PiRecordPlugin.hpp"
#include "core/records/RecordLocator.hpp"

namespace tolvan {

namespace {

// Finds and reads Codex and pi records for a locator, through those extensions' own plugins
// and readers.
class BuiltInRecordKinds final : public RecordLocator::Extension {
public:
    explicit BuiltInRecordKinds(const std::string& home) : pi_(home), codex_(home) {}

    // The agent name in each context is written out here to match the kind, and the tag on the
    // returned record is what read and statusLine branch on. A further kind therefore needs a
    // branch in all three methods; without one here it is reported as not found.
    std::optional<RecordLocator::Record> locate(AgentKind kind,
                                                const std::optional<std::string>& sessionID,
                                                const std::string& cwd,
                                                const std::optional<std::string>& title) override {
        if (kind == AgentKind::codex) {
            std::optional<std::string> path =
                codex_.locate(AgentRecordContext{"codex", sessionID, cwd, title});
            if (!path)
                return std::nullopt;
            return RecordLocator::Record{RecordLocator::Record::Kind::codex, std::move(*path)};
        }
        if (kind != AgentKind::pi)
            return std::nullopt;
        std::optional<AgentRecordLocation> location =
            pi_.locate(AgentRecordContext{"pi", sessionID, cwd, title});
        if (!location)
            return std::nullopt;
        // Only the path goes into the record. The location's watched path is dropped, and
        // statusLine rebuilds a location from this path alone.
        return RecordLocator::Record{RecordLocator::Record::Kind::pi, location->path};
    }

    // A record of another kind gives a default-constructed Transcript instead of an error.
    Transcript read(const RecordLocator::Record& record) override {
        if (record.kind == RecordLocator::Record::Kind::codex)
            return CodexReader::read(record.path);
        if (record.kind != RecordLocator::Record::Kind::pi)
            return Transcript();
        return PiReader::read(record.path);
    }

    // Makes a new status tail or pi session on every call, so nothing those objects remember
    // carries over from one call to the next.
    std::optional<StatusLine> statusLine(const RecordLocator::Record& record) override {
        if (record.kind == RecordLocator::Record::Kind::codex)
            return CodexStatusTail().read(record.path);
        if (record.kind != RecordLocator::Record::Kind::pi)
            return std::nullopt;
        PiRecordSession session{AgentRecordLocation(record.path)};
        return session.statusLine();
    }

    // Agents of every kind are passed on, in their given order and without filtering, and only the
    // Codex index is told. An empty list is passed on as well.
    void noteAgents(const std::vector<PanexAgent>& agents) override {
        std::vector<AgentRecordContext> contexts;
        for (const PanexAgent& agent : agents)
            contexts.push_back(
                AgentRecordContext{agent.agent, agent.sessionID, agent.cwd, agent.terminalTitle});
        codex_.noteAgents(contexts);
    }

private:
    PiRecordPlugin pi_;
    CodexRecordIndex codex_;
};

} // namespace

// The home goes in twice, to the locator itself and to the extension, and both must be the same or
// the kinds would be looked up under different homes.
std::shared_ptr<RecordLocator> makeRecordLocator(const std::string& home) {
    return std::make_shared<RecordLocator>(home, std::make_shared<BuiltInRecordKinds>(home));
}

AgentExtensions builtInAgentExtensions(const std::string& home) {
    std::vector<AgentExtension> extensions;
    // The arguments are positional: record, screen, input, answer, command. The nullptr holds the
    // answer place, so that the command plugin lands in the last one.
    extensions.emplace_back("claude", std::make_shared<ClaudeRecordPlugin>(home),
                            std::make_shared<ClaudeScreenPlugin>(),
                            std::make_shared<ClaudeInputPlugin>(), nullptr,
                            std::make_shared<ClaudeCommandPlugin>());
    extensions.push_back(CodexAgentExtension::make(home));
    extensions.push_back(PiAgentExtension::make(home));
    // Grok gives only the first two plugins and leaves the later parameters at their defaults.
    extensions.emplace_back("grok", std::make_shared<GrokRecordPlugin>(home),
                            std::make_shared<GrokScreenPlugin>());
    // Names are distinct and every plugin carries its extension's name, so this cannot throw.
    return AgentExtensions(extensions);
}

AgentExtensions builtInAgentExtensions() {
    return builtInAgentExtensions(RecordLocator::defaultHome());
}

// The home matters to this table because record plugins search under it; the screen, input, answer
// and command tables are offered for the default home only.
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
