#pragma once
// Where each agent kind keeps its session records under the home directory, and the one-shot
// reading of a found record. Claude Code and Grok records are found and read here; the kinds
// whose readers live with their own extensions (Codex, pi) plug in through
// RecordLocator::Extension.
//
// Session identifiers and working directories come from the multiplexer and from agents' own
// files, so they are checked before they become part of a path: an identifier must be made of
// letters, digits, ".", "_" and "-" without "..", and a found path must lie inside the agent's
// records folder under the home; otherwise there is no record.

#include "agentkit/StatusLine.hpp"
#include "agentkit/Transcript.hpp"
#include "core/panex/AgentKind.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct PanexAgent;

class RecordLocator {
public:
    /// A found record: a JSONL file (claude, codex, pi) or a session directory (grok).
    struct Record {
        enum class Kind { claude, codex, grok, pi };
        Kind kind = Kind::claude;
        std::string path;
        bool operator==(const Record&) const = default;
    };

    /// What the agent kinds with readers of their own (Codex, pi) supply. Every member has a
    /// neutral default, so a locator without an extension finds no such record.
    class Extension {
    public:
        virtual ~Extension() = default;
        /// The record path of a Codex or pi agent, or nothing.
        virtual std::optional<Record> locate(AgentKind kind,
                                             const std::optional<std::string>& sessionID,
                                             const std::string& cwd,
                                             const std::optional<std::string>& title);
        /// The transcript of a Codex or pi record; empty by default.
        virtual Transcript read(const Record& record);
        /// The status line of a Codex or pi record read from scratch; nothing by default.
        virtual std::optional<StatusLine> statusLine(const Record& record);
        /// The multiplexer's current agents, every kind, in order.
        virtual void noteAgents(const std::vector<PanexAgent>& agents);
    };

    /// TOLVAN_RECORDS_HOME when set and not empty, else the user's home; read on every call.
    static std::string defaultHome();

    explicit RecordLocator(std::string home, std::shared_ptr<Extension> extension = nullptr);
    RecordLocator(const RecordLocator&) = delete;
    RecordLocator& operator=(const RecordLocator&) = delete;

    const std::string& home() const { return home_; }
    const std::shared_ptr<Extension>& extension() const { return extension_; }

    /// The Claude project folder of a working directory: every "/", "." and "_" becomes "-".
    static std::string claudeSlug(std::string_view cwd);
    /// The Grok project folder of a working directory: percent-encoded, keeping letters, marks,
    /// numbers and "-._~".
    static std::string grokFolder(std::string_view cwd);
    /// True for an identifier that may become part of a path.
    static bool isSafeSessionID(std::string_view sessionID);

    /// The Claude Code record of the session: the expected project folder first, then the path
    /// a scan last found, then a scan of every project folder (counted in
    /// "record.claude.directory_scans"). Nothing when not found or the identifier is unsafe.
    std::optional<std::string> claudePath(std::string_view sessionID, std::string_view cwd);
    /// The Grok session directory (one holding chat_history.jsonl), or nothing.
    std::optional<std::string> grokDirectory(std::string_view sessionID,
                                             std::string_view cwd) const;
    /// The record of an agent of `kind`; nothing for kinds without records.
    std::optional<Record> locate(AgentKind kind, const std::optional<std::string>& sessionID,
                                 const std::string& cwd,
                                 const std::optional<std::string>& title = std::nullopt);
    /// A full reading of a found record (no incremental state).
    Transcript read(const Record& record) const;
    /// Hands the multiplexer's agents to the extension.
    void noteAgents(const std::vector<PanexAgent>& agents) const;

    /// Entries the scan cache keeps at most.
    static constexpr std::size_t fallbackLimit = 512;

private:
    std::optional<std::string> remembered(std::string_view sessionID);
    void remember(std::string_view sessionID, const std::string& path);

    std::string home_;
    std::shared_ptr<Extension> extension_;
    std::mutex cacheLock_;
    std::map<std::string, std::string, std::less<>> claudeFallbacks_; // guarded by cacheLock_
};

/// True when `path`, with "." and ".." resolved as written, lies strictly inside `folder`.
bool pathLiesInside(std::string_view path, std::string_view folder);

} // namespace tolvan
