/*
 * Turns an exported pane layout into a named template that can be kept as one line of text and
 * applied to a space later. fromExport strips what belongs to the running panes and puts in the
 * commands to start, given by pane identifier. entry and fromEntry write and read the line form,
 * and applyParams builds the parameters that recreate the layout. The static command functions
 * pick, from a pane's process information, the argument list worth starting again, in the same
 * word-list form that fromExport takes.
 */
#include "core/overview/LayoutTemplate.hpp"

#include "core/overview/AsciiText.hpp"

#include <array>

namespace tolvan {
namespace {

// Programs that are the pane's shell rather than something worth starting again.
constexpr std::array<std::string_view, 9> shellNames{"zsh", "bash", "fish", "sh",   "dash",
                                                     "nu",  "tcsh", "ksh",  "login"};

bool isShell(std::string_view name) {
    for (const auto shell : shellNames)
        if (shell == name)
            return true;
    return false;
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Layout nodes nest one level per split; a deeper export is cut off rather than recursed into.
constexpr int maxDepth = 256;

// Works on a copy and returns it, so the export itself is unchanged. With p1 mapped to vim and
// a.txt, a node with pane_id "p1" loses that member and gains command ["vim", "a.txt"].
JSON rewritten(const JSON& node, const std::map<std::string, std::vector<std::string>>& commands,
               int depth) {
    const auto* object = node.asObject();
    if (!object || depth > maxDepth)
        return node;
    JSON::Object out = *object;
    if (const JSON* id = out.find("pane_id")) {
        if (const auto* text = id->asString()) {
            const auto command = commands.find(*text);
            // A pane with no entry, or an empty one, keeps whatever command the export gave it.
            if (command != commands.end() && !command->second.empty()) {
                JSON::Array words;
                for (const auto& word : command->second)
                    words.emplace_back(word);
                out.insert_or_assign("command", JSON(std::move(words)));
            }
        }
        // Removed only after the lookup above, which needs it.
        out.erase("pane_id");
    }
    out.erase("env");
    for (const char* child : {"first", "second"})
        if (const JSON* value = out.find(child))
            out.insert_or_assign(child, rewritten(*value, commands, depth + 1));
    return JSON(std::move(out));
}

// Anything that is not a split counts as one pane, and so does a missing child. A split holding a
// pane and another split of two panes gives 1 + (1 + 1) = 3.
int countPanes(const JSON* node, int depth) {
    if (!node)
        return 1;
    const auto* type = node->stringMember("type");
    if (!type || *type != "split" || depth > maxDepth)
        return 1;
    return countPanes(node->member("first"), depth + 1) +
           countPanes(node->member("second"), depth + 1);
}

// Takes the first source present: argv, then cmdline, then the name. An argv array is used even
// when it yields no words, and its elements that are not strings are skipped.
std::vector<std::string> arguments(const JSON& process, const std::string& name) {
    std::vector<std::string> out;
    if (const auto* argv = process.arrayMember("argv")) {
        for (const auto& element : *argv)
            if (const auto* text = element.asString())
                out.push_back(*text);
    } else if (const auto* line = process.stringMember("cmdline")) {
        // Splits at spaces and drops the empty words between repeated ones. Quotes have no meaning
        // here, so a quoted argument with a space becomes two words. The last word sets start past
        // the end, which stops the loop.
        std::size_t start = 0;
        while (start <= line->size()) {
            const std::size_t space = line->find(' ', start);
            const std::size_t end = space == std::string::npos ? line->size() : space;
            if (end > start)
                out.push_back(line->substr(start, end - start));
            start = end + 1;
        }
    } else if (!name.empty()) {
        out.push_back(name);
    }
    return out;
}

} // namespace

std::optional<LayoutTemplate>
LayoutTemplate::fromExport(std::string name, const JSON& exported,
                           const std::map<std::string, std::vector<std::string>>& commands) {
    // The tree may sit under "layout" or directly at the top; the nested place wins when both
    // exist.
    const JSON* root = nullptr;
    if (const JSON* layout = exported.member("layout"))
        root = layout->member("root");
    if (!root)
        root = exported.member("root");
    if (!root || !root->member("type"))
        return std::nullopt;
    return LayoutTemplate{std::move(name), rewritten(*root, commands, 0)};
}

std::optional<LayoutTemplate> LayoutTemplate::fromEntry(std::string_view entry) {
    // The first colon ends the name, so the colons inside the JSON after it do not disturb the
    // split.
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = asciiText::trimBlank(entry.substr(0, colon));
    if (name.empty())
        return std::nullopt;
    auto root = JSON::parse(entry.substr(colon + 1), std::nothrow);
    if (!root || !root->member("type"))
        return std::nullopt;
    return LayoutTemplate{std::string(name), std::move(*root)};
}

std::string LayoutTemplate::entry() const {
    return name + ": " + root.serialized();
}

int LayoutTemplate::paneCount() const {
    return countPanes(&root, 0);
}

JSON::Object LayoutTemplate::applyParams(std::string_view space) const {
    return JSON::Object{
        {"root", root}, {"workspace_id", JSON(space)}, {"tab_label", JSON(name)}, {"focus", false}};
}

// Looks from the last process in the list to the first and returns the first that is not a shell.
// For zsh followed by vim it gives vim's arguments; a list of shells alone gives nothing.
std::optional<std::vector<std::string>> LayoutTemplate::command(const JSON& processInfo) {
    const JSON* list = nullptr;
    if (const JSON* inner = processInfo.member("process_info"))
        list = inner->member("foreground_processes");
    if (!list)
        list = processInfo.member("foreground_processes");
    const auto* processes = list ? list->asArray() : nullptr;
    if (!processes)
        return std::nullopt;
    for (auto process = processes->rbegin(); process != processes->rend(); ++process) {
        if (!process->asObject())
            continue;
        const auto* nameText = process->stringMember("name");
        const std::string name = nameText ? std::string(*nameText) : std::string();
        auto args = arguments(*process, name);
        // A leading "-" is how login shells are commonly marked, as in "-zsh". The path is cut to
        // its last part so that "/bin/bash" matches, and the reported name is checked too, in case
        // the first argument differs from it.
        if (args.empty() || args.front().starts_with('-') || isShell(lastComponent(args.front())) ||
            isShell(name))
            continue;
        return args;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> LayoutTemplate::command(const JSON& processInfo,
                                                                bool isAgent) {
    auto args = command(processInfo);
    if (!args || !isAgent)
        return args;
    // An agent is reduced to its program name, without folder or arguments: "/usr/bin/tool --x"
    // gives "tool". Reading the front is valid because the other overload skips empty argument
    // lists.
    return std::vector<std::string>{std::string(lastComponent(args->front()))};
}

} // namespace tolvan
