/*
 * Turns a Codex agent's context into the path of its session record. A reported identifier is
 * looked up in an index built by walking the sessions folder; without one, the pane's title and
 * folder are matched against thread names and the first line of candidate records. The public
 * look-ups take lock_ and then call the private helpers, which share the cached index, names,
 * folders and claims. noteAgents() replaces the claims, and later title matches use them to rule
 * out sessions and shared names, so those matches depend on the last noteAgents() call.
 */
#include "core/plugins/codex/CodexRecordIndex.hpp"

#include "agentkit/RecordLines.hpp"
#include "agentkit/Strings.hpp"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tolvan {

namespace {

// The most bytes read in search of a record's first line. A longer line is cut here, so its JSON
// does not parse and the record yields no folder.
constexpr std::size_t firstLineLimit = 262144;
constexpr std::size_t identifierLength = 36;
constexpr auto rebuildSpacing = std::chrono::seconds(5);

/// The path with every link resolved, or the path unchanged when it cannot be resolved.
std::string resolvedOrSame(const std::string& path) {
    // Given a null buffer, realpath allocates the result, so it is copied into a string and then
    // freed here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string out(real);
    std::free(real);
    return out;
}

// Reads a whole file. An empty file gives an empty string rather than nothing, because inserting
// no characters fails the output stream, while the test looks at the input stream's bad bit.
std::optional<std::string> readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

std::optional<std::string> firstLine(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path turns out to be a named
    // pipe.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string head(firstLineLimit, '\0');
    std::size_t filled = 0;
    while (filled < head.size()) {
        // A read may return fewer bytes than asked for, hence the loop. End of file and an error
        // both stop it, and the bytes read so far are used.
        ssize_t got = ::read(fd, head.data() + filled, head.size() - filled);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    head.resize(filled);
    if (std::size_t newline = head.find('\n'); newline != std::string::npos)
        head.resize(newline);
    return head;
}

} // namespace

// An empty `now` is replaced by the system clock, so stale() can call now_ without testing it.
CodexRecordIndex::CodexRecordIndex(std::string home, Clock now)
    : home_(std::move(home)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::optional<std::string> CodexRecordIndex::locate(const AgentRecordContext& context) {
    if (context.agentName != "codex")
        return std::nullopt;
    // An empty identifier counts as unreported and goes on to the folder and title match.
    if (context.sessionID && !context.sessionID->empty())
        return path(*context.sessionID);
    return unreportedCodexPath(context.cwd, context.title);
}

// The comparison is strict: after a rebuild at second 10, the index is still fresh at second 15
// and stale just after it.
bool CodexRecordIndex::stale() const {
    return !codexIndexedAt_ || now_() - *codexIndexedAt_ > rebuildSpacing;
}

void CodexRecordIndex::rebuildIfStale() {
    if (stale())
        rebuildCodexIndex();
}

// Adds or overwrites entries and erases none. If two files end in the same identifier, the one
// walked later wins.
void CodexRecordIndex::rebuildCodexIndex() {
    // Stamped before the walk, so a missing folder or a failed walk also starts the waiting time
    // and is not retried at every look-up.
    codexIndexedAt_ = now_();
    fs::path root = fs::path(home_) / ".codex" / "sessions";
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error)
        return;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            return;
        std::string name = it->path().filename().string();
        // The suffix ".jsonl" has 6 characters, and testing for it first keeps the subtraction
        // from wrapping. A 50-character name passes, as 44 remain, and its identifier is the 36
        // characters from position 8.
        if (!name.ends_with(".jsonl") || name.size() - 6 < identifierLength)
            continue;
        std::string id = name.substr(name.size() - 6 - identifierLength, identifierLength);
        std::string relative = it->path().lexically_relative(root).string();
        // Built from home_ as it was given plus the part below the root, so stored paths keep the
        // caller's spelling of the home folder.
        codexIndex_[id] = home_ + "/.codex/sessions/" + relative;
    }
}

std::optional<std::string> CodexRecordIndex::path(const std::string& sessionID) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = codexIndex_.find(sessionID);
    std::error_code error;
    // The file may have gone since the walk, so a cached path is checked on disk before it is
    // returned. A failed check counts as absent.
    if (found != codexIndex_.end() && fs::exists(found->second, error))
        return found->second;
    if (!stale())
        return std::nullopt;
    rebuildCodexIndex();
    found = codexIndex_.find(sessionID);
    if (found == codexIndex_.end())
        return std::nullopt;
    return found->second;
}

// Returns the cached names while the file's modification time is unchanged. The reference points
// at a member, so it may be used only while lock_ is held.
const std::map<std::string, std::string>& CodexRecordIndex::readCodexThreadNames() {
    std::string file = home_ + "/.codex/session_index.jsonl";
    std::optional<std::int64_t> stamp;
    if (std::optional<FileStat> stat = FileStat::read(file))
        stamp = stat->modifiedNanoseconds;
    // A file that cannot be examined has an empty stamp. That equals the initial state, and after
    // a file disappears it differs from the old stamp, which empties the map.
    if (stamp == codexThreadNamesStamp_)
        return codexThreadNames_;
    // The stamp was taken before the text is read, so a write in between shows as a newer stamp at
    // the next call and causes another read.
    codexThreadNamesStamp_ = stamp;
    codexThreadNames_.clear();
    std::string text = readText(file).value_or("");
    for (std::string_view row : strings::split(text, '\n')) {
        if (row.empty())
            continue;
        std::optional<JSON> value = JSON::parse(row, std::nothrow);
        if (!value)
            continue;
        const auto* id = value->stringMember("id");
        const auto* name = value->stringMember("thread_name");
        // Rows are taken in file order, so a later row for an identifier replaces its earlier
        // name. Rows that do not parse or lack either string are skipped.
        if (id && name)
            codexThreadNames_[*id] = *name;
    }
    return codexThreadNames_;
}

// Gives the resolved working folder from a record's first line, or nothing for a subagent's
// record. Both outcomes are remembered by path; a failure to read or parse is not, so a record
// whose first line is still being written is tried again.
std::optional<std::string> CodexRecordIndex::codexFolder(const std::string& path) {
    if (codexSubagentPaths_.contains(path))
        return std::nullopt;
    if (auto cached = codexFolders_.find(path); cached != codexFolders_.end())
        return cached->second;
    std::optional<std::string> head = firstLine(path);
    if (!head)
        return std::nullopt;
    std::optional<JSON> record = JSON::parse(*head, std::nothrow);
    const JSON* payload = record ? record->member("payload") : nullptr;
    const auto* cwd = payload ? payload->stringMember("cwd") : nullptr;
    if (!cwd)
        return std::nullopt;
    const auto* source = payload->stringMember("thread_source");
    const JSON::Object* origin = payload->objectMember("source");
    // A subagent is marked in one of two ways: by the string in "thread_source" or by a key inside
    // the object "source".
    if ((source && *source == "subagent") || (origin && origin->contains("subagent"))) {
        codexSubagentPaths_.insert(path);
        return std::nullopt;
    }
    std::string folder = resolvedOrSame(*cwd);
    codexFolders_[path] = folder;
    return folder;
}

std::optional<std::string>
CodexRecordIndex::unreportedCodexPath(const std::string& cwd,
                                      const std::optional<std::string>& title) {
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<std::string> name = codexThreadName(title);
    if (!name)
        return std::nullopt;
    std::string folder = resolvedOrSame(cwd);
    auto claimedCount = [&](const std::string& directory) {
        auto names = codexClaims_.names.find(directory);
        if (names == codexClaims_.names.end())
            return 0;
        auto count = names->second.find(*name);
        return count == names->second.end() ? 0 : count->second;
    };
    // The asking pane is itself counted once noted, so a count of one is no conflict; two means
    // that another pane in this folder shows the same name.
    if (claimedCount(folder) > 1)
        return std::nullopt;
    rebuildIfStale();
    const std::map<std::string, std::string>& names = readCodexThreadNames();

    // The unclaimed sessions with this thread name, as (identifier, path).
    std::vector<std::pair<std::string, std::string>> named;
    // Names are compared before folders because codexFolder() may have to open the record.
    for (const auto& [id, path] : codexIndex_) {
        auto thread = names.find(id);
        if (thread != names.end() && thread->second == *name && !codexClaims_.sessions.contains(id))
            named.emplace_back(id, path);
    }
    std::vector<std::string> candidates;
    for (const auto& [id, path] : named)
        if (codexFolder(path) == folder)
            candidates.push_back(path);
    if (candidates.size() == 1)
        return candidates.front();
    // Several matches in the folder itself end the search, since widening it to the repository
    // could not make the choice clearer.
    if (candidates.size() > 1)
        return std::nullopt;

    std::optional<std::string> repository = gitRepository(folder);
    if (!repository)
        return std::nullopt;
    int claimed = 0;
    // Claims are added up over the folders of the repository: one pane in each of two subfolders
    // with the same name gives 1 + 1 = 2, so neither is matched this way.
    for (const auto& [directory, counts] : codexClaims_.names)
        if (gitRepository(directory) == repository)
            claimed += claimedCount(directory);
    if (claimed > 1)
        return std::nullopt;
    for (const auto& [id, path] : named) {
        std::optional<std::string> sessionFolder = codexFolder(path);
        if (sessionFolder && gitRepository(*sessionFolder) == repository)
            candidates.push_back(path);
    }
    if (candidates.size() == 1)
        return candidates.front();
    return std::nullopt;
}

void CodexRecordIndex::noteAgents(const std::vector<AgentRecordContext>& contexts) {
    std::vector<const AgentRecordContext*> codex;
    for (const AgentRecordContext& context : contexts)
        if (context.agentName == "codex")
            codex.push_back(&context);
    // The claims are built without the lock, because resolving folders touches the disk; lock_ is
    // held just for the swap.
    Claims claims;
    for (const AgentRecordContext* context : codex) {
        // The folder is resolved as in unreportedCodexPath(), otherwise the two would use
        // different keys for a folder reached through a link.
        if (std::optional<std::string> name = codexThreadName(context->title))
            claims.names[resolvedOrSame(context->cwd)][*name] += 1;
        if (context->sessionID)
            claims.sessions.insert(*context->sessionID);
    }
    std::lock_guard<std::mutex> guard(lock_);
    codexClaims_ = std::move(claims);
}

// Drops the attention marker in front and the folder at the end: "[ ! ] Action Required | Fix
// login | app" gives "Fix login". A name that itself contains the separator is kept, so "a | b |
// app" gives "a | b".
std::optional<std::string>
CodexRecordIndex::codexThreadName(const std::optional<std::string>& title) {
    if (!title)
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = *title;
    for (std::size_t at; (at = rest.find(" | ")) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + 3);
    }
    parts.push_back(rest);
    if (parts.size() < 2)
        return std::nullopt;
    if (parts.front() == "[ ! ] Action Required" || parts.front() == "[ . ] Action Required")
        parts.erase(parts.begin());
    // Counted again because the marker is gone: "[ ! ] Action Required | app" now holds a folder
    // and no name.
    if (parts.size() < 2)
        return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0)
            joined += " | ";
        joined += parts[i];
    }
    std::string_view trimmed = strings::trimWhitespace(joined);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// Climbs from the directory to the nearest ".git" and follows it to the common folder, so that
// linked worktrees of one repository compare equal.
std::optional<std::string> CodexRecordIndex::gitRepository(const std::string& directory) {
    std::error_code error;
    fs::path current = fs::canonical(directory, error);
    if (error)
        return std::nullopt;
    fs::path gitDirectory;
    for (;;) {
        fs::path entry = current / ".git";
        fs::file_status status = fs::status(entry, error);
        if (fs::is_directory(status)) {
            gitDirectory = entry;
            break;
        }
        // In a linked worktree or a submodule ".git" is a file holding "gitdir: " (8 characters)
        // and a path. Joining with `/` handles both forms, as an absolute right-hand side replaces
        // the left.
        if (fs::exists(status)) {
            std::optional<std::string> text = readText(entry);
            if (!text || !text->starts_with("gitdir: "))
                return std::nullopt;
            std::string_view rest = strings::trimWhitespace(std::string_view(*text).substr(8));
            if (rest.empty())
                return std::nullopt;
            gitDirectory = current / fs::path(std::string(rest));
            break;
        }
        fs::path parent = current.parent_path();
        // The root is its own parent, which ends the climb.
        if (parent == current)
            return std::nullopt;
        current = parent;
    }
    fs::path common = gitDirectory;
    // A worktree's git folder names the shared one in "commondir": from /r/.git/worktrees/w, the
    // text "../.." leads to /r/.git.
    if (fs::exists(gitDirectory / "commondir", error)) {
        std::optional<std::string> text = readText(gitDirectory / "commondir");
        if (!text)
            return std::nullopt;
        std::string_view rest = strings::trimWhitespace(*text);
        if (rest.empty())
            return std::nullopt;
        common = gitDirectory / fs::path(std::string(rest));
    }
    if (!fs::is_directory(common, error))
        return std::nullopt;
    fs::path real = fs::canonical(common, error);
    if (error)
        return std::nullopt;
    return real.lexically_normal().string();
}

} // namespace tolvan
