#pragma once
// The agent kinds the system understands: each is one extension (a name and up to five
// plugins), and the extensions together are sorted into five registries by plugin kind. Callers
// never walk the extensions; they ask the registry of the kind they need for one agent name and
// use the generic behaviour when it has no plugin. Registries never change once built and are
// read from many threads at once.

#include "core/plugins/AgentAnswerPlugin.hpp"
#include "core/plugins/AgentCommandPlugin.hpp"
#include "core/plugins/AgentInputPlugin.hpp"
#include "core/plugins/AgentRecordPlugin.hpp"
#include "core/plugins/AgentScreenPlugin.hpp"

#include <concepts>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvan {

/// A table from agent name (exact, case-sensitive) to one plugin of a kind.
template <typename Plugin> class AgentPlugins {
public:
    /// Two plugins of the list report the same agent name.
    struct RegistrationError : std::exception {
        std::string duplicateAgent;
        explicit RegistrationError(std::string name) : duplicateAgent(std::move(name)) {}
        bool operator==(const RegistrationError& other) const {
            return duplicateAgent == other.duplicateAgent;
        }
        const char* what() const noexcept override { return "duplicate agent"; }
    };

    AgentPlugins() = default;
    /// Stores each plugin under its own agent name, in list order; throws RegistrationError on
    /// the first name already stored.
    explicit AgentPlugins(const std::vector<std::shared_ptr<Plugin>>& plugins) {
        for (const auto& plugin : plugins) {
            std::string name = plugin->agentName();
            if (plugins_.contains(name))
                throw RegistrationError(name);
            plugins_.emplace(std::move(name), plugin);
        }
    }

    /// The plugin stored under exactly `agentName`, or null.
    std::shared_ptr<Plugin> plugin(const std::string& agentName) const {
        auto found = plugins_.find(agentName);
        return found == plugins_.end() ? nullptr : found->second;
    }

    const std::unordered_map<std::string, std::shared_ptr<Plugin>>& plugins() const {
        return plugins_;
    }

    /// Tells every registered record plugin which of its agents run now (the contexts with its
    /// name, in input order; an empty list when none), so that it can forget agents that have
    /// gone. Contexts of agents without a record plugin go nowhere.
    void noteAgents(const std::vector<AgentRecordContext>& contexts)
        const requires std::same_as<Plugin, AgentRecordPlugin> {
        std::unordered_map<std::string, std::vector<AgentRecordContext>> groups;
        for (const auto& context : contexts)
            groups[context.agentName].push_back(context);
        static const std::vector<AgentRecordContext> none;
        for (const auto& [name, plugin] : plugins_) {
            auto group = groups.find(name);
            plugin->noteAgents(group == groups.end() ? none : group->second);
        }
    }

private:
    std::unordered_map<std::string, std::shared_ptr<Plugin>> plugins_;
};

using AgentRecordPlugins = AgentPlugins<AgentRecordPlugin>;
using AgentScreenPlugins = AgentPlugins<AgentScreenPlugin>;
using AgentInputPlugins = AgentPlugins<AgentInputPlugin>;
using AgentAnswerPlugins = AgentPlugins<AgentAnswerPlugin>;
using AgentCommandPlugins = AgentPlugins<AgentCommandPlugin>;

/// One agent kind: its name as the multiplexer reports it and its plugins, each optional.
struct AgentExtension {
    /// A present plugin reports another agent name than the extension's.
    struct RegistrationError : std::exception {
        std::string component; ///< "record", "screen", "input", "answer" or "commands"
        std::string expected;  ///< the extension's agent name
        std::string actual;    ///< the plugin's own agent name
        RegistrationError(std::string component, std::string expected, std::string actual)
            : component(std::move(component)), expected(std::move(expected)),
              actual(std::move(actual)) {}
        bool operator==(const RegistrationError& other) const {
            return component == other.component && expected == other.expected &&
                   actual == other.actual;
        }
        const char* what() const noexcept override { return "component agent mismatch"; }
    };

    std::string agentName;
    std::shared_ptr<AgentRecordPlugin> record;
    std::shared_ptr<AgentScreenPlugin> screen;
    std::shared_ptr<AgentInputPlugin> input;
    std::shared_ptr<AgentAnswerPlugin> answer;
    std::shared_ptr<AgentCommandPlugin> commands;

    /// Checks the present plugins in the order record, screen, input, answer, commands; throws
    /// RegistrationError naming the first whose agent name is not exactly `agentName`.
    AgentExtension(std::string agentName, std::shared_ptr<AgentRecordPlugin> record = nullptr,
                   std::shared_ptr<AgentScreenPlugin> screen = nullptr,
                   std::shared_ptr<AgentInputPlugin> input = nullptr,
                   std::shared_ptr<AgentAnswerPlugin> answer = nullptr,
                   std::shared_ptr<AgentCommandPlugin> commands = nullptr);
};

/// Every agent kind's plugins, sorted into the five registries.
struct AgentExtensions {
    /// Two extensions share an agent name.
    struct RegistrationError : std::exception {
        std::string duplicateAgent;
        explicit RegistrationError(std::string name) : duplicateAgent(std::move(name)) {}
        bool operator==(const RegistrationError& other) const {
            return duplicateAgent == other.duplicateAgent;
        }
        const char* what() const noexcept override { return "duplicate agent"; }
    };

    AgentRecordPlugins recordPlugins;
    AgentScreenPlugins screenPlugins;
    AgentInputPlugins inputPlugins;
    AgentAnswerPlugins answerPlugins;
    AgentCommandPlugins commandPlugins;

    /// Five empty registries.
    AgentExtensions() = default;
    /// Throws RegistrationError on the first repeated agent name (before any registry is
    /// built), or a registry's own error.
    explicit AgentExtensions(const std::vector<AgentExtension>& extensions);
};

} // namespace tolvan
