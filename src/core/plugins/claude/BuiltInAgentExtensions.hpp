#pragma once
// The agent kinds the system ships with, put together in one place: Claude Code and Grok, whose
// readers live in the core, beside the extensions of the kinds that bring their own. Long-lived
// owners (the attention engine, the app) build the set once; short operations given only an
// agent kind build a fresh one for the default home on every call.

#include "core/plugins/AgentExtension.hpp"
#include "core/records/RecordLocator.hpp"

#include <memory>

#include <string>

namespace tolvan {

/// The shipped extensions, in order, each for `home`: "claude" (record, screen, input,
/// commands), "pi" (its own extension), "grok" (record and screen). Each record plugin gets a
/// locator of its own.
AgentExtensions builtInAgentExtensions(const std::string& home);
/// The same for RecordLocator::defaultHome(), computed anew on every call.
AgentExtensions builtInAgentExtensions();

/// One table of the built-in set for the default home (each call builds the whole set).
AgentRecordPlugins builtInRecordPlugins(const std::string& home);
AgentRecordPlugins builtInRecordPlugins();
AgentScreenPlugins builtInScreenPlugins();
AgentInputPlugins builtInInputPlugins();
AgentAnswerPlugins builtInAnswerPlugins();
AgentCommandPlugins builtInCommandPlugins();

/// A record locator for `home` that also finds and reads the records of the kinds with readers
/// of their own (pi).
std::shared_ptr<RecordLocator> makeRecordLocator(const std::string& home);

} // namespace tolvan
