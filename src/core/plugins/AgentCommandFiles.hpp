#pragma once
// Slash commands kept as files: Markdown command files anywhere below a folder, skills (folders
// holding a SKILL.md), their front matter and one-line descriptions. Discovery runs on every
// request, so it stays bounded: it follows no symbolic links and stops at a fixed depth and
// number of entries, whatever a repository holds.

#include "core/plugins/AgentCommandPlugin.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::AgentCommandFiles {

/// Folder levels below the searched folder that discovery enters.
inline constexpr int maxDepth = 8;
/// Folder entries discovery looks at, at most, per searched folder.
inline constexpr int maxEntries = 4096;

/// The commands of the ".md" files anywhere below `folder` (regular files, links not
/// followed): "/" + prefix + the relative path without ".md", "/" written ":", sorted by name.
/// A folder that cannot be read gives none.
std::vector<AgentCommand> files(const std::string& folder, const std::string& source,
                                const std::string& prefix);
/// The skills directly inside `folder` (each a folder with a readable SKILL.md), named by the
/// front matter's "name" or the folder's name, in ascending order of folder name.
std::vector<AgentCommand> skills(const std::string& folder, const std::string& source);
/// The description of a command file: its front matter's "description", or its first line of
/// text without "#"; at most 160 characters.
std::string describe(std::string_view text);
/// The "key: value" lines between a leading "---" line and the next; folded block values
/// ("|", ">" and their variants) are joined into one line, quotes at the ends removed.
std::map<std::string, std::string> frontMatter(std::string_view text);
/// The commands without later repetitions of a name.
std::vector<AgentCommand> unique(const std::vector<AgentCommand>& commands);

/// The text of a regular file, or nothing (a FIFO or device is never opened). With
/// `followLinks` false a symbolic link is not read either.
std::optional<std::string> readCommandFile(const std::string& path, bool followLinks);

} // namespace tolvan::AgentCommandFiles
