#pragma once
// Finds the session file pi writes for a pane and keeps a tailed transcript of it. pi keeps its
// sessions under ~/.pi/agent/sessions, one folder per working directory ("/Users/ana/web" is
// "--Users-ana-web--"), each file named "<anything>_<session id>.jsonl" and opened by a header
// line {"type":"session","id":...}.

#include "agentkit/RecordTail.hpp"
#include "core/plugins/AgentRecordPlugin.hpp"
#include "core/plugins/pi/PiReader.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tolvan {

/// One watched pi session file: a record tail over PiParse.
class PiRecordSession : public AgentRecordSession {
public:
    explicit PiRecordSession(AgentRecordLocation location);
    AgentRecordReading read() override;
    AgentRecordReading readWhole(bool keep) override;
    /// The status line the record shows; nothing while it is empty (an effort alone is empty).
    std::optional<StatusLine> statusLine() override;
    const AgentRecordLocation& location() const { return location_; }

private:
    AgentRecordReading reading(RecordTail<PiParse>::Reach reach);

    AgentRecordLocation location_;
    RecordTail<PiParse> tail_;
};

class PiRecordPlugin : public AgentRecordPlugin {
public:
    /// `home`: the folder under which pi keeps ".pi/agent/sessions".
    explicit PiRecordPlugin(std::string home);

    std::string agentName() const override { return "pi"; }
    /// The session file of the context's session identifier: a path inside pi's sessions
    /// folder, or the one file named with that identifier in the sessions folders (the working
    /// directory's first). Nothing when missing, ambiguous or not a pi session.
    std::optional<AgentRecordLocation> locate(const AgentRecordContext& context) override;
    /// True when the agent reports a session identifier other than the one reset from.
    bool isCurrent(const AgentRecordContext& context, const std::string& resetFrom) override;
    std::shared_ptr<AgentRecordSession> makeSession(const AgentRecordLocation& location) override;

    const std::string& home() const { return home_; }
    /// home + "/.pi/agent/sessions".
    std::string sessionsFolder() const;
    /// The folder name pi gives a working directory.
    static std::string folderName(const std::string& cwd);
    /// Whether the file is a pi session (of `sessionID`, when given): a ".jsonl" file whose
    /// first line, within its first 16384 bytes, is a session header.
    static bool validHeader(const std::string& path, const std::optional<std::string>& sessionID);

private:
    std::string home_;
};

} // namespace tolvan
