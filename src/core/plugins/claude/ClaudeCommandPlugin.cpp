/*
 * Gathers the slash commands offered for Claude Code from a fixed table and from the .claude
 * folders of the project and the user. The sources are appended in order of precedence and repeats
 * are dropped at the end, so the order of the calls decides which definition of a name survives.
 * The folders are consulted again on each call.
 */
#include "core/plugins/claude/ClaudeCommandPlugin.hpp"

#include "core/plugins/AgentCommandFiles.hpp"

namespace tolvan {

std::vector<AgentCommand> ClaudeCommandPlugin::builtInCommands() const {
    // Built once and copied into new AgentCommand values on each call, so a caller may change its
    // list freely. SlashCommands::startsOver compares against "/new" and "/clear" literally;
    // renaming either here needs the same change there.
    static const std::pair<const char*, const char*> table[] = {
        {"/goal", "Set a goal Claude checks before stopping"},
        {"/new", "Clear the conversation and start fresh"},
        {"/clear", "Clear the conversation and start fresh"},
        {"/compact", "Summarize the conversation to free up context"},
        {"/loop", "Run a prompt or command on an interval"},
        {"/plan", "Enable plan mode or view the session plan"},
        {"/context", "Show how the context window is used"},
        {"/cost", "Show this session's cost and duration"},
        {"/usage", "Show plan usage limits"},
        {"/model", "Choose the model"},
        {"/review", "Review a pull request"},
        {"/init", "Write a CLAUDE.md for this project"},
        {"/memory", "Edit memory files"},
        {"/resume", "Resume an earlier conversation"},
        {"/rename", "Rename the current conversation"},
        {"/rewind", "Rewind the conversation or code"},
        {"/diff", "Show the changes made"},
        {"/export", "Export the conversation"},
        {"/todos", "Show the current to-do list"},
        {"/status", "Show version, model, and account"},
        {"/config", "Open settings"},
        {"/output-style", "List output styles or switch to one"},
        {"/reload-skills", "Pick up skills added or changed on disk"},
        {"/login", "Sign in or switch Anthropic accounts"},
        {"/permissions", "View or change tool permissions"},
        {"/agents", "Manage subagents"},
        {"/mcp", "Manage MCP servers"},
        {"/hooks", "Manage hooks"},
        {"/plugin", "Manage plugins"},
        {"/add-dir", "Add a working directory"},
        {"/help", "Show help"},
    };
    std::vector<AgentCommand> out;
    for (const auto& [name, description] : table)
        out.push_back(AgentCommand{name, description, "built-in"});
    return out;
}

std::vector<AgentCommand> ClaudeCommandPlugin::commands(const AgentCommandContext& context) const {
    std::vector<AgentCommand> all = builtInCommands();
    // Takes the list by value, so the temporaries below are moved in and their strings are not
    // copied.
    auto add = [&all](std::vector<AgentCommand> more) {
        all.insert(all.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
    };
    // Project folders come before user folders. A project file that yields "/review" loses to the
    // built-in one, while a name found in both project and user folders keeps the project's
    // definition.
    add(AgentCommandFiles::files(context.cwd + "/.claude/commands", "project", ""));
    add(AgentCommandFiles::skills(context.cwd + "/.claude/skills", "project"));
    add(AgentCommandFiles::files(context.home + "/.claude/commands", "user", ""));
    add(AgentCommandFiles::skills(context.home + "/.claude/skills", "skill"));
    return AgentCommandFiles::unique(all);
}

} // namespace tolvan
