/*
 * Supplies the slash commands offered for Codex by joining a fixed table with the prompt files
 * found under the user's home. The table is turned into commands once and shared; commands() works
 * on its own copy, adds the files and removes repeated names. The files are asked for anew on each
 * call, while the table stays the same for the life of the process.
 */
#include "core/plugins/codex/CodexCommandPlugin.hpp"

#include "core/plugins/AgentCommandFiles.hpp"

namespace tolvan {

const std::vector<AgentCommand>& CodexCommandPlugin::stockBuiltIns() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this first build happen once even when several threads arrive
    // together.
    static const std::vector<AgentCommand> commands = [] {
        // The order here is the order in which the commands are returned, so a new row belongs
        // where it should appear in the list.
        static const std::pair<const char*, const char*> table[] = {
            {"/model", "choose what model and reasoning effort to use"},
            {"/ide", "connect to your editor"},
            {"/permissions", "choose what Codex can do without asking"},
            {"/keymap", "show and change key bindings"},
            {"/vim", "toggle vim keys in the composer"},
            {"/experimental", "toggle experimental features"},
            {"/approve", "approve the pending request"},
            {"/memories", "review what Codex remembers"},
            {"/skills", "list and use skills"},
            {"/import", "import settings from another agent"},
            {"/hooks", "show configured hooks"},
            {"/review", "review my current changes and find issues"},
            {"/rename", "rename the current thread"},
            {"/new", "start a new chat during a conversation"},
            {"/archive", "archive the current thread"},
            {"/delete", "delete the current thread"},
            {"/resume", "resume a saved chat"},
            {"/fork", "fork the current chat"},
            {"/worktree", "work in a separate git worktree"},
            {"/app", "open this thread in the desktop app"},
            {"/init", "create an AGENTS.md file with instructions for Codex"},
            {"/compact", "summarize conversation to prevent hitting the context limit"},
            {"/recap", "summarize what happened so far"},
            {"/plan", "switch to Plan mode"},
            {"/voice", "talk to Codex by voice"},
            {"/goal", "set or show the thread's goal"},
            {"/agents", "manage sub-agents"},
            {"/side", "ask a side question without changing the thread"},
            {"/copy", "copy the last reply"},
            {"/export", "export the conversation"},
            {"/raw", "show raw output"},
            {"/tui", "change terminal interface settings"},
            {"/diff", "show git diff (including untracked files)"},
            {"/mention", "mention a file"},
            {"/status", "show current session configuration and token usage"},
            {"/daemon", "Manage the local background server"},
            {"/warnings", "show recent warnings"},
            {"/cd", "change the working directory"},
            {"/pwd", "show the working directory"},
            {"/title", "set the terminal title"},
            {"/statusline", "configure the status line"},
            {"/theme", "choose a color theme"},
            {"/pets", "show or hide the companion"},
            {"/mcp", "list configured MCP tools"},
            {"/plugins", "manage plugins"},
            {"/logout", "log out of Codex"},
            {"/exit", "exit Codex"},
            {"/feedback", "send logs to the maintainers"},
            {"/ps", "list background terminals"},
            {"/stop", "stop background terminals"},
            {"/clear", "clear the terminal and start a new chat"},
            {"/subagents", "show running sub-agents"},
        };
        std::vector<AgentCommand> out;
        for (const auto& [name, description] : table)
            out.push_back(AgentCommand{name, description, "built-in"});
        return out;
    }();
    return commands;
}

// Returns a copy, which a caller may change without touching the shared list.
std::vector<AgentCommand> CodexCommandPlugin::builtInCommands() const {
    return stockBuiltIns();
}

std::vector<AgentCommand> CodexCommandPlugin::commands(const AgentCommandContext& context) const {
    // The copy is needed because the shared list is const and must not grow with one user's
    // prompts.
    std::vector<AgentCommand> all = stockBuiltIns();
    // A home of "/home/user" gives "/home/user/.codex/prompts"; an empty home would give
    // "/.codex/prompts" at the root. The loop takes each command by non-const reference so that it
    // can be moved out of the temporary list.
    for (AgentCommand& command :
         AgentCommandFiles::files(context.home + "/.codex/prompts", "user", "prompts:"))
        all.push_back(std::move(command));
    // Runs last because a repeat can only be seen once both sources are in one list, with the
    // built-ins ahead of the files.
    return AgentCommandFiles::unique(all);
}

} // namespace tolvan
