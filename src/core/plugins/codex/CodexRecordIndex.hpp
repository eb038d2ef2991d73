#pragma once
// Finds the session record file of a Codex agent in a pane. Codex writes one file per session
// below ~/.codex/sessions, named with the session identifier at its end, and lists thread names
// in ~/.codex/session_index.jsonl. A pane that reports its session is found by identifier; one
// that does not is matched by its working folder and the thread name Codex puts in the pane's
// title (falling back to the folder's git repository), and never to a session another pane
// reported or a thread name two panes share.

#include "agentkit/JSON.hpp"
#include "core/plugins/AgentRecordPlugin.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan {

class CodexRecordIndex {
public:
    using Clock = std::function<Date()>;

    /// An index of the sessions below `home`; nothing is read until the first look-up. `now`
    /// is the clock that spaces rebuilds (the system clock by default).
    explicit CodexRecordIndex(std::string home, Clock now = nullptr);
    CodexRecordIndex(const CodexRecordIndex&) = delete;
    CodexRecordIndex& operator=(const CodexRecordIndex&) = delete;

    const std::string& home() const { return home_; }

    /// The record of a Codex context: by its session identifier when it reports one (final,
    /// found or not), else by folder and title. Nothing for other agents.
    std::optional<std::string> locate(const AgentRecordContext& context);
    /// The record of a session identifier; a missing one is looked for again at most once per
    /// 5 seconds.
    std::optional<std::string> path(const std::string& sessionID);
    /// The one unclaimed session whose thread name the title shows and whose folder is `cwd`
    /// (or, failing that, in the same git repository); nothing when none or several fit.
    std::optional<std::string> unreportedCodexPath(const std::string& cwd,
                                                   const std::optional<std::string>& title);
    /// Replaces the claims with those of the running Codex agents among `contexts`.
    void noteAgents(const std::vector<AgentRecordContext>& contexts);

    /// The thread name a Codex pane title shows ("name | folder"), or nothing.
    static std::optional<std::string> codexThreadName(const std::optional<std::string>& title);
    /// The repository (its common git folder, links resolved) that holds `directory`.
    static std::optional<std::string> gitRepository(const std::string& directory);

private:
    struct Claims {
        std::set<std::string> sessions;
        std::map<std::string, std::map<std::string, int>> names; // folder → thread name → panes
    };

    // All below run with lock_ held.
    /// More than 5 seconds since the last rebuild (always true before the first).
    bool stale() const;
    void rebuildIfStale();
    void rebuildCodexIndex();
    const std::map<std::string, std::string>& readCodexThreadNames();
    std::optional<std::string> codexFolder(const std::string& path);

    const std::string home_;
    const Clock now_;
    std::mutex lock_;
    std::map<std::string, std::string> codexIndex_;             // guarded by lock_
    std::optional<Date> codexIndexedAt_;                        // guarded by lock_
    std::unordered_map<std::string, std::string> codexFolders_; // guarded by lock_
    std::set<std::string> codexSubagentPaths_;                  // guarded by lock_
    std::map<std::string, std::string> codexThreadNames_;       // guarded by lock_
    std::optional<std::int64_t> codexThreadNamesStamp_;         // guarded by lock_
    Claims codexClaims_;                                        // guarded by lock_
};

} // namespace tolvan
