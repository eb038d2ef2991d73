/*
 * Converts a slash command to and from a JSON object of three strings, and supplies the empty
 * default list of built-in commands.
 */
#include "core/plugins/AgentCommandPlugin.hpp"

namespace tolvan {

JSON AgentCommand::encode() const {
    return JSON::object({{"name", name}, {"description", description}, {"source", source}});
}

AgentCommand AgentCommand::decode(const JSON& json) {
    const auto* name = json.stringMember("name");
    const auto* description = json.stringMember("description");
    const auto* source = json.stringMember("source");
    // All three pointers are checked before any is dereferenced below.
    if (!name || !description || !source)
        throw JSONError("a command needs the strings \"name\", \"description\" and \"source\"");
    return AgentCommand{*name, *description, *source};
}

std::vector<AgentCommand> AgentCommandPlugin::builtInCommands() const {
    return {};
}

} // namespace tolvan
