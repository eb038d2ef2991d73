/*
 * Finds where an agent's session is recorded and reads it with the matching reader. For Claude and
 * Grok, locate first builds the path expected from the working directory and then searches the
 * sibling folders for the session id; for Codex and Pi it asks the optional extension. The Record
 * it returns carries the kind and path that read needs to pick a reader. Fallback hits for Claude
 * are cached under a mutex, while Grok searches again on each call.
 */
#include "core/records/RecordLocator.hpp"

#include "agentkit/PerfCounters.hpp"
#include "core/panex/PanexAgent.hpp"
#include "core/records/ClaudeReader.hpp"
#include "core/records/GrokReader.hpp"
#include "core/records/RecordFiles.hpp"
#include "platform/Environment.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <filesystem>

namespace tolvan {

// The default answers of an extension: nothing located, an empty transcript, no status line.
std::optional<RecordLocator::Record>
RecordLocator::Extension::locate(AgentKind, const std::optional<std::string>&, const std::string&,
                                 const std::optional<std::string>&) {
    return std::nullopt;
}
Transcript RecordLocator::Extension::read(const Record&) {
    return Transcript();
}
std::optional<StatusLine> RecordLocator::Extension::statusLine(const Record&) {
    return std::nullopt;
}
void RecordLocator::Extension::noteAgents(const std::vector<PanexAgent>&) {}

std::string RecordLocator::defaultHome() {
    const char* value = std::getenv("TOLVAN_RECORDS_HOME");
    // A variable set to an empty string counts as unset.
    if (value && *value)
        return value;
    return homeDirectory();
}

// The extension may be null; each use below checks for that.
RecordLocator::RecordLocator(std::string home, std::shared_ptr<Extension> extension)
    : home_(std::move(home)), extension_(std::move(extension)) {}

// "/home/me/my_app.v2" becomes "-home-me-my-app-v2". Different folders can share a slug, as "a.b"
// and "a_b" do.
std::string RecordLocator::claudeSlug(std::string_view cwd) {
    std::string slug(cwd);
    for (char& c : slug)
        if (c == '/' || c == '.' || c == '_')
            c = '-';
    return slug;
}

// Percent-encodes the working directory into a single folder name: "/home/me/my app" becomes
// "%2Fhome%2Fme%2Fmy%20app".
std::string RecordLocator::grokFolder(std::string_view cwd) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    auto escape = [&](std::string_view bytes) {
        for (unsigned char byte : bytes) {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(cwd.data());
    const int32_t length = static_cast<int32_t>(cwd.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past one character, so `unit` holds exactly its bytes.
        U8_NEXT(bytes, i, length, c);
        std::string_view unit = cwd.substr(start, i - start);
        if (c < 0) { // malformed UTF-8: every byte escaped
            escape(unit);
            continue;
        }
        // Letters, marks and numbers of every script stay as they are, so "é" is not escaped. Dots
        // stay too, which is why grokDirectory checks the finished path.
        bool keep = c == '-' || c == '.' || c == '_' || c == '~' ||
                    (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (keep)
            out.append(unit);
        else
            escape(unit);
    }
    return out;
}

// The id becomes part of a path, so separators are refused, and ".." is refused even inside a name
// such as "a..b".
bool RecordLocator::isSafeSessionID(std::string_view sessionID) {
    if (sessionID.empty() || sessionID.find("..") != std::string_view::npos)
        return false;
    for (char c : sessionID) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Compares the paths as text, component by component, without following links. "/h/p/../x" is
// normalized to "/h/x" and so lies outside "/h/p"; the folder itself does not count as inside.
bool pathLiesInside(std::string_view path, std::string_view folder) {
    std::filesystem::path p = std::filesystem::path(path).lexically_normal();
    std::filesystem::path f = std::filesystem::path(folder).lexically_normal();
    auto [folderEnd, pathAt] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    // A folder written with a trailing slash ends in an empty component, which may stay unmatched.
    if (folderEnd != f.end() && !(folderEnd->empty() && std::next(folderEnd) == f.end()))
        return false;
    for (; pathAt != p.end(); ++pathAt)
        if (!pathAt->empty())
            return true;
    return false;
}

std::optional<std::string> RecordLocator::remembered(std::string_view sessionID) {
    std::lock_guard<std::mutex> guard(cacheLock_);
    auto found = claudeFallbacks_.find(sessionID);
    if (found == claudeFallbacks_.end())
        return std::nullopt;
    // Returns a copy, so the caller holds no reference into the map once the lock is released.
    return found->second;
}

void RecordLocator::remember(std::string_view sessionID, const std::string& path) {
    std::lock_guard<std::mutex> guard(cacheLock_);
    // The cache may forget at any time; starting over when full keeps it bounded simply.
    if (claudeFallbacks_.size() >= fallbackLimit && !claudeFallbacks_.contains(sessionID))
        claudeFallbacks_.clear();
    claudeFallbacks_.insert_or_assign(std::string(sessionID), path);
}

std::optional<std::string> RecordLocator::claudePath(std::string_view sessionID,
                                                     std::string_view cwd) {
    if (!isSafeSessionID(sessionID))
        return std::nullopt;
    const std::string projects = home_ + "/.claude/projects";
    const std::string file = std::string(sessionID) + ".jsonl";
    const std::string expected = projects + "/" + claudeSlug(cwd) + "/" + file;
    // A hit at the expected path is not cached, as it is cheap to find again.
    if (pathLiesInside(expected, projects) && records::exists(expected))
        return expected;
    // The remembered file may be gone by now, so it is checked again; if it is missing, the scan
    // below runs and replaces the entry.
    if (std::optional<std::string> path = remembered(sessionID); path && records::exists(*path))
        return path;
    PerfCounters::shared().add("record.claude.directory_scans", 1);
    for (const std::string& name : records::folderNames(projects)) {
        std::string candidate = projects + "/" + name + "/" + file;
        if (records::exists(candidate)) {
            remember(sessionID, candidate);
            return candidate;
        }
    }
    // A miss is not remembered, so a file that appears later is found by the next call.
    return std::nullopt;
}

std::optional<std::string> RecordLocator::grokDirectory(std::string_view sessionID,
                                                        std::string_view cwd) const {
    if (!isSafeSessionID(sessionID))
        return std::nullopt;
    const std::string sessions = home_ + "/.grok/sessions";
    const std::string expected = sessions + "/" + grokFolder(cwd) + "/" + std::string(sessionID);
    // The history file must exist, not just the directory. A working directory of ".." would lead
    // out of the sessions folder, and the first test turns that path down.
    if (pathLiesInside(expected, sessions) && records::exists(expected + "/chat_history.jsonl"))
        return expected;
    for (const std::string& name : records::folderNames(sessions)) {
        std::string candidate = sessions + "/" + name + "/" + std::string(sessionID);
        if (records::exists(candidate + "/chat_history.jsonl"))
            return candidate;
    }
    return std::nullopt;
}

std::optional<RecordLocator::Record>
RecordLocator::locate(AgentKind kind, const std::optional<std::string>& sessionID,
                      const std::string& cwd, const std::optional<std::string>& title) {
    switch (kind) {
    case AgentKind::claude:
        if (sessionID && !sessionID->empty())
            if (std::optional<std::string> path = claudePath(*sessionID, cwd))
                return Record{Record::Kind::claude, std::move(*path)};
        return std::nullopt;
    case AgentKind::grok:
        if (sessionID && !sessionID->empty())
            if (std::optional<std::string> path = grokDirectory(*sessionID, cwd))
                return Record{Record::Kind::grok, std::move(*path)};
        return std::nullopt;
    case AgentKind::codex:
    case AgentKind::pi:
        // The extension also gets requests without a session id, together with the title, which
        // the cases above do not use.
        if (extension_)
            return extension_->locate(kind, sessionID, cwd, title);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

Transcript RecordLocator::read(const Record& record) const {
    switch (record.kind) {
    case Record::Kind::claude:
        return ClaudeReader::read(record.path);
    case Record::Kind::grok:
        return GrokReader::read(record.path);
    case Record::Kind::codex:
    case Record::Kind::pi:
        return extension_ ? extension_->read(record) : Transcript();
    }
    return Transcript();
}

void RecordLocator::noteAgents(const std::vector<PanexAgent>& agents) const {
    if (extension_)
        extension_->noteAgents(agents);
}

} // namespace tolvan
