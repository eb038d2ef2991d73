/*
 * Builds the list of slash commands offered for pi. builtInCommands fills a list from a fixed
 * table, and commands appends the templates found in the project's folder and then in the user's.
 * templates turns one folder's Markdown files into commands, with the file name as the command and
 * the file text as the source of its description. Nothing is cached: each call reads the folders
 * again.
 */
#include "core/plugins/pi/PiCommandPlugin.hpp"

#include "core/plugins/AgentCommandFiles.hpp"

#include <algorithm>
#include <filesystem>

namespace tolvan {

std::vector<AgentCommand> PiCommandPlugin::builtInCommands() const {
    static const std::pair<const char*, const char*> table[] = {
        {"/settings", "Open settings"},
        {"/model", "Select a model"},
        {"/tree", "Navigate session branches"},
        {"/thinking", "Set the thinking level"},
        {"/scoped-models", "Choose models for cycling"},
        {"/export", "Export this session"},
        {"/import", "Import and resume a session"},
        {"/share", "Share this session"},
        {"/bug", "Report a Pi bug"},
        {"/copy", "Copy the last reply"},
        {"/name", "Name this session"},
        {"/session", "Show session information"},
        {"/changelog", "Show changes"},
        {"/hotkeys", "Show keyboard shortcuts"},
        {"/fork", "Fork from an earlier message"},
        {"/clone", "Duplicate this session"},
        {"/trust", "Save project trust"},
        {"/login", "Configure provider authentication"},
        {"/logout", "Remove provider authentication"},
        {"/new", "Start a new session"},
        {"/compact", "Compact the conversation"},
        {"/resume", "Resume another session"},
        {"/reload", "Reload settings and extensions"},
        {"/quit", "Quit Pi"},
    };
    std::vector<AgentCommand> out;
    for (const auto& [name, description] : table)
        out.push_back(AgentCommand{name, description, "built-in"});
    return out;
}

std::vector<AgentCommand> PiCommandPlugin::commands(const AgentCommandContext& context) const {
    // The order of the three groups decides which one wins in unique. A project template model.md
    // becomes "/model" and gives way to the built-in of that name.
    std::vector<AgentCommand> all = builtInCommands();
    for (auto& command : templates(context.cwd + "/.pi/prompts", "project"))
        all.push_back(std::move(command));
    for (auto& command : templates(context.home + "/.pi/agent/prompts", "user"))
        all.push_back(std::move(command));
    return AgentCommandFiles::unique(all);
}

std::vector<AgentCommand> PiCommandPlugin::templates(const std::string& folder,
                                                     const std::string& source) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // A folder that is missing or can't be read simply means there are no templates.
    if (error)
        return {};
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        // The limit counts all directory entries, not only the .md files, so a huge folder can't
        // hold up the listing.
        if (error || names.size() >= static_cast<std::size_t>(AgentCommandFiles::maxEntries))
            break;
        names.push_back(it->path().filename().string());
    }
    // The directory gives names in no fixed order; sorting keeps the list the same from call to
    // call.
    std::sort(names.begin(), names.end());
    std::vector<AgentCommand> out;
    for (const auto& name : names) {
        if (name.size() < 3 || !name.ends_with(".md"))
            continue;
        std::optional<std::string> text =
            AgentCommandFiles::readCommandFile(folder + "/" + name, true);
        // One unreadable template is left out without losing the others.
        if (!text)
            continue;
        // Drops the three characters of ".md": "review.md" becomes "/review".
        out.push_back(AgentCommand{"/" + name.substr(0, name.size() - 3),
                                   AgentCommandFiles::describe(*text), source});
    }
    return out;
}

} // namespace tolvan
