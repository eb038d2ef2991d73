/*
 * Finds slash commands on disk and turns each into a name, a one-line description and a source
 * label. One walk collects Markdown files below a folder, another reads the SKILL.md of each
 * direct subfolder; both read through the same regular-file check and take the description from
 * the front matter or, failing that, from the body. Unreadable folders and files lead to fewer or
 * emptier results, not to errors of their own. Merging lists by name is a separate step, in which
 * the earlier command wins.
 */
#include "core/plugins/AgentCommandFiles.hpp"

#include "agentkit/Strings.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tolvan::AgentCommandFiles {

namespace {

constexpr std::size_t descriptionLength = 160;

// The pieces are views into the given text, which must outlive them. Text ending in a newline
// yields a last empty piece, and empty text yields one empty piece.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Removes whole runs of either quote character at both ends without matching pairs, so '"a"'
// becomes a. The emptiness checks matter for a value made only of quotes.
std::string_view stripQuotes(std::string_view value) {
    while (!value.empty() && (value.front() == '"' || value.front() == '\''))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\''))
        value.remove_suffix(1);
    return value;
}

bool isBlockIndicator(std::string_view value) {
    return value == "|" || value == ">" || value == "|-" || value == ">-" || value == "|+" ||
           value == ">+";
}

} // namespace

// The type is checked before opening because opening a FIFO for reading can block until a writer
// appears. With lstat a symbolic link reports its own type, so it fails the regular-file test;
// with stat its target is judged.
std::optional<std::string> readCommandFile(const std::string& path, bool followLinks) {
    struct stat info {};
    int status = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (status != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

// A repeated key keeps its last value. If the closing line is absent, the pairs read up to the end
// of the text are still returned.
std::map<std::string, std::string> frontMatter(std::string_view text) {
    std::map<std::string, std::string> result;
    std::vector<std::string_view> lines = splitLines(text);
    if (lines.empty() || strings::trimSpacesAndTabs(lines[0]) != "---")
        return result;
    std::size_t i = 1;
    while (i < lines.size()) {
        std::string_view line = lines[i];
        if (strings::trimSpacesAndTabs(line) == "---")
            return result;
        std::size_t colon = line.find(':');
        // Lines starting with a space belong to nested values and are skipped. Only the first
        // colon separates, so "description: a: b" keeps the value "a: b".
        if (colon == std::string_view::npos || line.starts_with(' ')) {
            ++i;
            continue;
        }
        std::string key(strings::trimWhitespace(line.substr(0, colon)));
        std::string value(strings::trimWhitespace(line.substr(colon + 1)));
        ++i;
        // The index already points past the key line here, so the loop consumes the block and
        // leaves the index at the first line that is neither empty nor indented. For "description:
        // >" followed by "  Run", an empty line and "  tests", the value is "Run tests".
        if (isBlockIndicator(value)) {
            std::string folded;
            while (i < lines.size() &&
                   (lines[i].empty() || lines[i].starts_with(' ') || lines[i].starts_with('\t'))) {
                std::string_view piece = strings::trimWhitespace(lines[i]);
                if (!piece.empty()) {
                    if (!folded.empty())
                        folded += ' ';
                    folded.append(piece);
                }
                ++i;
            }
            value = std::move(folded);
        }
        result[std::move(key)] = std::string(stripQuotes(value));
    }
    return result;
}

std::string describe(std::string_view text) {
    std::map<std::string, std::string> front = frontMatter(text);
    if (auto found = front.find("description"); found != front.end() && !found->second.empty())
        return tolvan::text::graphemePrefix(found->second, descriptionLength);
    std::string_view body = text;
    // The body starts after the closing marker: the offset of 4 skips the newline and three
    // dashes, so "---\nname: x\n---\n# Title" leaves "\n# Title" and the description "Title".
    // Without a closing marker there is no body, and the description is empty.
    if (text.starts_with("---")) {
        std::size_t end = text.find("\n---");
        body = end == std::string_view::npos ? std::string_view() : text.substr(end + 4);
    }
    for (std::string_view line : splitLines(body)) {
        line = strings::trimSpacesAndTabs(line);
        if (line.empty() || line.starts_with("---"))
            continue;
        while (!line.empty() && (line.front() == '#' || line.front() == ' '))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '#' || line.back() == ' '))
            line.remove_suffix(1);
        return tolvan::text::graphemePrefix(line, descriptionLength);
    }
    return "";
}

std::vector<AgentCommand> files(const std::string& folder, const std::string& source,
                                const std::string& prefix) {
    std::vector<AgentCommand> commands;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    if (error)
        return commands;
    int seen = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Directories and files of other types count towards the limit too. Reaching it, or an
        // error during the walk, ends the search but keeps the commands found so far.
        if (error || ++seen > maxEntries)
            break;
        // symlink_status: a link is never entered or read, so a repository cannot point the
        // walk back at itself or out of the folder.
        fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        if (fs::is_directory(status)) {
            // Cancels the descent that the next increment would otherwise make into this
            // directory.
            if (it.depth() + 1 >= maxDepth)
                it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status))
            continue;
        std::string relative = it->path().lexically_relative(folder).generic_string();
        if (relative.size() < 3 || !relative.ends_with(".md"))
            continue;
        // With the prefix "x:", the file "git/push.md" becomes "/x:git:push".
        std::string name = relative.substr(0, relative.size() - 3);
        std::replace(name.begin(), name.end(), '/', ':');
        // A file that cannot be read still gives a command, with an empty description.
        std::string contents = readCommandFile(folder + "/" + relative, false).value_or("");
        commands.push_back(AgentCommand{"/" + prefix + name, describe(contents), source});
    }
    std::stable_sort(commands.begin(), commands.end(),
                     [](const AgentCommand& a, const AgentCommand& b) { return a.name < b.name; });
    return commands;
}

std::vector<AgentCommand> skills(const std::string& folder, const std::string& source) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return {};
    int seen = 0;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error || ++seen > maxEntries)
            break;
        names.push_back(it->path().filename().string());
    }
    // Directory iteration has no specified order, so sorting makes the result repeatable. The
    // order follows folder names even where the front matter supplies another command name.
    std::sort(names.begin(), names.end());
    std::vector<AgentCommand> commands;
    for (const auto& entry : names) {
        std::optional<std::string> contents =
            readCommandFile(folder + "/" + entry + "/SKILL.md", true);
        // Plain files and folders without a SKILL.md were collected as names too; they drop out
        // here.
        if (!contents)
            continue;
        std::map<std::string, std::string> front = frontMatter(*contents);
        auto named = front.find("name");
        std::string name = named != front.end() && !named->second.empty() ? named->second : entry;
        commands.push_back(AgentCommand{"/" + name, describe(*contents), source});
    }
    return commands;
}

std::vector<AgentCommand> unique(const std::vector<AgentCommand>& commands) {
    std::set<std::string, std::less<>> names;
    std::vector<AgentCommand> out;
    for (const auto& command : commands) {
        // The insertion reports false for a name already seen, so the first command stays in its
        // place.
        if (names.insert(command.name).second)
            out.push_back(command);
    }
    return out;
}

} // namespace tolvan::AgentCommandFiles
