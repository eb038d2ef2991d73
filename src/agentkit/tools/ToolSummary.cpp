#include "agentkit/tools/ToolSummary.hpp"

#include "agentkit/Strings.hpp"
#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace tolvan::ToolSummary {
namespace {

constexpr std::array<std::string_view, 7> verbTexts{"Read",  "Ran",     "Edited", "Searched",
                                                    "Asked", "Planned", "Used"};
constexpr std::array<std::string_view, 7> ongoingTexts{
    "Reading", "Running", "Editing", "Searching", "Asking", "Planning", "Using"};
constexpr std::array<std::string_view, 11> detailKeys{"command", "cmd",   "file_path",   "path",
                                                      "pattern", "query", "description", "url",
                                                      "prompt",  "plan",  "purpose"};

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (n == name)
            return true;
    return false;
}

// The home folder of the user the process runs as (not $HOME, which a caller may have changed).
const std::string& homeDirectory() {
    static const std::string home = [] {
        const passwd* entry = ::getpwuid(::getuid());
        return entry && entry->pw_dir ? std::string(entry->pw_dir) : std::string();
    }();
    return home;
}

std::string joinStrings(const JSON::Array& items) {
    std::string out;
    bool first = true;
    for (const JSON& item : items)
        if (const auto* s = item.asString()) {
            if (!first)
                out.push_back(' ');
            out += *s;
            first = false;
        }
    return out;
}

std::string normalise(std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    std::string out(strings::trimSpacesAndTabs(text));
    const std::string& home = homeDirectory();
    if (!home.empty() && out.starts_with(home))
        out = "~" + out.substr(home.size());
    std::string collapsed;
    collapsed.reserve(out.size());
    for (char c : out) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ')
            continue;
        collapsed.push_back(c);
    }
    return strings::clipCharacters(collapsed, 90, 89);
}

std::string memberText(const JSON& value) {
    if (auto b = value.asBool())
        return *b ? "true" : "false";
    if (value.isInteger())
        return std::to_string(*value.asInt());
    if (auto d = value.asDouble()) {
        if (auto i = exactInteger<std::int64_t>(*d))
            return std::to_string(*i);
        std::string out;
        if (!appendJSONNumber(out, *d))
            return value.serialized();
        return out;
    }
    if (const auto* s = value.asString())
        return *s;
    if (const JSON::Array* items = value.asArray()) {
        bool allStrings = true;
        for (const JSON& item : *items)
            allStrings = allStrings && item.asString();
        if (allStrings)
            return joinStrings(*items);
    }
    return value.serialized();
}

template <typename Entries> std::vector<TranscriptEntry> foldEntries(const Entries& entries) {
    bool anything = false;
    for (const TranscriptEntry& e : entries)
        if (e.isSubagentReport() || e.toolResult) {
            anything = true;
            break;
        }
    std::vector<TranscriptEntry> out;
    if (!anything) {
        out.assign(entries.begin(), entries.end());
        return out;
    }
    out.reserve(entries.size());
    for (const TranscriptEntry& entry : entries) {
        if (entry.isSubagentReport() && entry.toolID && !out.empty()) {
            bool folded = false;
            for (std::size_t i = out.size(); i-- > 0;) {
                if (out[i].toolID != entry.toolID || out[i].isSubagentReport())
                    continue;
                out[i].report = entry.report;
                folded = true;
                break;
            }
            if (folded)
                continue;
        }
        if (entry.toolResult && !entry.detail && entry.toolID) {
            bool folded = false;
            for (std::size_t i = out.size(); i-- > 0;) {
                if (out[i].toolID != entry.toolID)
                    continue;
                out[i].toolResult = out[i].toolResult
                                        ? out[i].toolResult->merging(*entry.toolResult)
                                        : *entry.toolResult;
                if (entry.toolResult->isError)
                    out[i].isError = true;
                folded = true;
                break;
            }
            if (folded)
                continue;
        }
        out.push_back(entry);
    }
    return out;
}

bool isStep(const TranscriptEntry& entry, Verb& v) {
    if (entry.role != EntryRole::tool)
        return false;
    v = verb(entry.toolName ? std::string_view(*entry.toolName) : std::string_view());
    return v != Verb::asked && v != Verb::planned;
}

std::string runTitle(Verb v, std::size_t n) {
    const std::string count = std::to_string(n);
    switch (v) {
    case Verb::read:
        return "Read " + count + " files";
    case Verb::ran:
        return "Ran " + count + " commands";
    case Verb::edited:
        return "Edited " + count + " files";
    case Verb::searched:
        return "Searched " + count + " times";
    default:
        return count + " tool calls";
    }
}

std::vector<ToolGroup> groupsOf(std::vector<TranscriptEntry> entries, std::size_t limit) {
    struct Run {
        Verb verb;
        std::vector<TranscriptEntry> steps;
    };
    std::vector<Run> runs;
    for (TranscriptEntry& entry : entries) {
        Verb v;
        if (!isStep(entry, v))
            continue;
        if (runs.empty() || runs.back().verb != v)
            runs.push_back(Run{v, {}});
        runs.back().steps.push_back(std::move(entry));
    }
    std::vector<ToolGroup> groups;
    for (Run& run : runs) {
        std::string title = run.steps.size() == 1 ? run.steps.front().text.str()
                                                  : runTitle(run.verb, run.steps.size());
        groups.push_back(ToolGroup{std::move(title), std::move(run.steps)});
    }
    if (limit == 0)
        limit = 1;
    if (groups.size() <= limit)
        return groups;
    const std::size_t k = groups.size() - (limit - 1);
    ToolGroup earlier{"\u2026 " + std::to_string(k) + " earlier steps", {}};
    for (std::size_t i = 0; i < k; ++i)
        for (TranscriptEntry& step : groups[i].steps)
            earlier.steps.push_back(std::move(step));
    std::vector<ToolGroup> out;
    out.push_back(std::move(earlier));
    for (std::size_t i = k; i < groups.size(); ++i)
        out.push_back(std::move(groups[i]));
    return out;
}

std::optional<ToolGroup> chunkOf(std::vector<TranscriptEntry> entries) {
    std::vector<TranscriptEntry> steps;
    std::vector<std::pair<Verb, std::size_t>> counts;
    for (TranscriptEntry& entry : entries) {
        Verb v;
        if (!isStep(entry, v))
            continue;
        auto found =
            std::find_if(counts.begin(), counts.end(), [v](const auto& c) { return c.first == v; });
        if (found == counts.end())
            counts.emplace_back(v, 1);
        else
            ++found->second;
        steps.push_back(std::move(entry));
    }
    if (steps.empty())
        return std::nullopt;
    std::string title;
    for (const auto& [v, n] : counts) {
        if (!title.empty())
            title += " \u00b7 ";
        const std::string count = std::to_string(n);
        const std::string plural = n == 1 ? "" : "s";
        switch (v) {
        case Verb::read:
            title += "Read " + count + " file" + plural;
            break;
        case Verb::ran:
            title += "Ran " + count + " command" + plural;
            break;
        case Verb::edited:
            title += "Edited " + count + " file" + plural;
            break;
        case Verb::searched:
            title += n == 1 ? "Searched once" : "Searched " + count + " times";
            break;
        default:
            title += count + " tool call" + plural;
            break;
        }
    }
    return ToolGroup{std::move(title), std::move(steps)};
}

} // namespace

std::string_view verbText(Verb v) {
    return verbTexts[static_cast<std::size_t>(v)];
}
std::string_view ongoingText(Verb v) {
    return ongoingTexts[static_cast<std::size_t>(v)];
}

Verb verb(std::string_view toolName) {
    const std::string name = strings::lowercased(toolName);
    if (oneOf(name, {"askuserquestion", "request_user_input"}))
        return Verb::asked;
    if (name == "exitplanmode")
        return Verb::planned;
    if (oneOf(name,
              {"read", "read_file", "view", "notebookread", "list_dir", "ls", "list_files"}) ||
        name.ends_with("__read"))
        return Verb::read;
    if (oneOf(name, {"bash", "exec_command", "shell", "run_terminal_command", "local_shell",
                     "write_stdin", "killshell", "bashoutput"}))
        return Verb::ran;
    if (oneOf(name, {"edit", "write", "multiedit", "notebookedit", "apply_patch", "search_replace",
                     "str_replace", "create_file"}) ||
        name.ends_with("__apply") || name.ends_with("__plan"))
        return Verb::edited;
    if (oneOf(name, {"grep", "glob", "search", "search_tool", "websearch", "codebase_search",
                     "file_search"}) ||
        name.ends_with("__find"))
        return Verb::searched;
    return Verb::used;
}

std::string displayName(std::string_view toolName) {
    if (!toolName.starts_with("mcp__"))
        return std::string(toolName);
    std::string out;
    bool first = true;
    for (std::string_view piece : strings::split(toolName, '_')) {
        if (piece.empty())
            continue;
        if (first) { // the "mcp" prefix
            first = false;
            continue;
        }
        if (!out.empty())
            out.push_back(' ');
        out += piece;
    }
    return out;
}

std::string detail(std::string_view, const JSON& input) {
    std::optional<std::string> text;
    if (input.asObject()) {
        for (std::string_view key : detailKeys) {
            const JSON* member = input.member(key);
            if (!member)
                continue;
            if (const auto* s = member->asString(); s && !s->empty()) {
                text = *s;
                break;
            }
            if (const JSON::Array* items = member->asArray(); items && !items->empty()) {
                text = joinStrings(*items);
                break;
            }
        }
    }
    if (!text) {
        const auto* s = input.asString();
        text = s ? s->str() : std::string();
    }
    return normalise(std::move(*text));
}

std::string describe(std::string_view toolName, const JSON& input) {
    const std::string d = detail(toolName, input);
    const Verb v = verb(toolName);
    std::string out = v == Verb::used ? displayName(toolName) : std::string(verbText(v));
    if (!d.empty())
        out += " " + d;
    return out;
}

std::optional<std::string> fullDetail(const JSON& input) {
    if (const JSON::Object* object = input.asObject(); object && !object->empty()) {
        std::optional<std::string_view> primary;
        std::string out;
        for (std::string_view key : detailKeys)
            if (const JSON* member = object->find(key)) {
                std::string text = memberText(*member);
                if (text.empty())
                    continue;
                primary = key;
                out = std::move(text);
                break;
            }
        for (const auto& [key, value] : *object) {
            if (primary && key == *primary)
                continue;
            std::string text = memberText(value);
            if (text.empty())
                continue;
            if (!out.empty())
                out.push_back('\n');
            out += key + ": " + strings::clipCharacters(text, 2000, 2000);
        }
        if (out.empty())
            return std::nullopt;
        if (out.size() > 8000 && text::graphemeCount(out) > 8000)
            out = text::graphemePrefix(out, 8000);
        return out;
    }
    if (const auto* s = input.asString(); s && !s->empty()) {
        if (s->size() > 8000 && text::graphemeCount(*s) > 8000)
            return text::graphemePrefix(*s, 8000);
        return *s;
    }
    return std::nullopt;
}

std::string ongoing(std::string_view description) {
    for (std::size_t i = 0; i < verbTexts.size(); ++i) {
        std::string_view v = verbTexts[i];
        if (description == v || (description.starts_with(v) && description.size() > v.size() &&
                                 description[v.size()] == ' '))
            return std::string(ongoingTexts[i]) + std::string(description.substr(v.size()));
    }
    return std::string(description);
}

std::vector<TranscriptEntry> foldingReports(const std::vector<TranscriptEntry>& entries) {
    return foldEntries(entries);
}
std::vector<TranscriptEntry> foldingReports(const EntryList& entries) {
    return foldEntries(entries);
}

std::optional<ToolGroup> chunk(const std::vector<TranscriptEntry>& entries) {
    return chunkOf(foldEntries(entries));
}
std::optional<ToolGroup> chunk(const EntryList& entries) {
    return chunkOf(foldEntries(entries));
}

std::vector<ToolGroup> groups(const std::vector<TranscriptEntry>& entries, std::size_t limit) {
    return groupsOf(foldEntries(entries), limit);
}
std::vector<ToolGroup> groups(const EntryList& entries, std::size_t limit) {
    return groupsOf(foldEntries(entries), limit);
}

std::vector<std::string> fold(const std::vector<TranscriptEntry>& entries, std::size_t limit) {
    std::vector<std::string> titles;
    for (ToolGroup& g : groups(entries, limit))
        titles.push_back(std::move(g.title));
    return titles;
}
std::vector<std::string> fold(const EntryList& entries, std::size_t limit) {
    std::vector<std::string> titles;
    for (ToolGroup& g : groups(entries, limit))
        titles.push_back(std::move(g.title));
    return titles;
}

} // namespace tolvan::ToolSummary
