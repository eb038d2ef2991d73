/*
 * Checks that agent plugins agree on their names and sorts them by kind. An extension compares its
 * plugins with its own name on construction; the set of extensions then rejects repeated names and
 * hands each registry the plugins of one kind.
 */
#include "core/plugins/AgentExtension.hpp"

#include <set>

namespace tolvan {

namespace {

template <typename Plugin>
void checkComponent(const char* component, const std::string& expected,
                    const std::shared_ptr<Plugin>& plugin) {
    // Plugins are optional, so an absent one passes the check.
    if (!plugin)
        return;
    std::string actual = plugin->agentName();
    if (actual != expected)
        throw AgentExtension::RegistrationError(component, expected, std::move(actual));
}

// The member pointer selects the plugin kind, so one function serves five registries. Null plugins
// are left out because the registry constructor calls agentName() on each element.
template <typename Plugin>
std::vector<std::shared_ptr<Plugin>> collect(const std::vector<AgentExtension>& extensions,
                                             std::shared_ptr<Plugin> AgentExtension::*member) {
    std::vector<std::shared_ptr<Plugin>> plugins;
    for (const auto& extension : extensions) {
        if (extension.*member)
            plugins.push_back(extension.*member);
    }
    return plugins;
}

} // namespace

AgentExtension::AgentExtension(std::string agentName, std::shared_ptr<AgentRecordPlugin> record,
                               std::shared_ptr<AgentScreenPlugin> screen,
                               std::shared_ptr<AgentInputPlugin> input,
                               std::shared_ptr<AgentAnswerPlugin> answer,
                               std::shared_ptr<AgentCommandPlugin> commands)
    : agentName(std::move(agentName)), record(std::move(record)), screen(std::move(screen)),
      input(std::move(input)), answer(std::move(answer)), commands(std::move(commands)) {
    // The parameters share the members' names and have been moved from, so the checks must go
    // through this-> to see the stored values.
    checkComponent("record", this->agentName, this->record);
    checkComponent("screen", this->agentName, this->screen);
    checkComponent("input", this->agentName, this->input);
    checkComponent("answer", this->agentName, this->answer);
    checkComponent("commands", this->agentName, this->commands);
}

AgentExtensions::AgentExtensions(const std::vector<AgentExtension>& extensions) {
    std::set<std::string, std::less<>> names;
    for (const auto& extension : extensions) {
        // Checking names across extensions first catches two that share a name but have no plugin
        // kind in common, such as one with only a screen and one with only an input plugin; no
        // registry would notice that.
        if (!names.insert(extension.agentName).second)
            throw RegistrationError(extension.agentName);
    }
    recordPlugins = AgentRecordPlugins(collect(extensions, &AgentExtension::record));
    screenPlugins = AgentScreenPlugins(collect(extensions, &AgentExtension::screen));
    inputPlugins = AgentInputPlugins(collect(extensions, &AgentExtension::input));
    answerPlugins = AgentAnswerPlugins(collect(extensions, &AgentExtension::answer));
    commandPlugins = AgentCommandPlugins(collect(extensions, &AgentExtension::commands));
}

} // namespace tolvan
