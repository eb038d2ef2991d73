#pragma once
// Writes a Claude Code session record: one JSON object per line, appended and flushed as the
// scripted agent goes, in the shape Claude Code itself writes (user and assistant messages,
// tool_use blocks and their tool_result answers).

#include "panexkit/PanexJSON.hpp"

#include <cstdio>
#include <string>

namespace panexsim {

class ClaudeRecord {
public:
    /// Opens (creating folders) home/.claude/projects/<folder of cwd>/<sessionId>.jsonl.
    ClaudeRecord(const std::string& recordsHome, const std::string& cwd, std::string sessionId);
    ~ClaudeRecord();
    ClaudeRecord(const ClaudeRecord&) = delete;
    ClaudeRecord& operator=(const ClaudeRecord&) = delete;

    const std::string& path() const { return path_; }
    const std::string& sessionId() const { return sessionId_; }

    void user(const std::string& text);
    void assistantText(const std::string& text);
    void apiError(const std::string& message);
    /// Writes an assistant tool_use block; returns its id.
    std::string toolUse(const std::string& name, const panex::PanexJSON& input);
    void toolResult(const std::string& toolUseId, const std::string& content, bool isError);
    /// A prompt whose first text block is the editor's selection, as an IDE integration sends it.
    void userWithSelection(const std::string& text, const std::string& selection);
    /// The two user lines of a local slash command: the command, then its output.
    void localCommand(const std::string& name, const std::string& args, const std::string& output);
    /// The interruption marker, after the stopped call's result when `toolUseId` is not empty.
    void interrupted(const std::string& toolUseId);

    /// The project folder name for a working directory ("/", "." and "_" become "-").
    static std::string projectFolder(const std::string& cwd);

private:
    void write(panex::PanexJSON::Object record);
    panex::PanexJSON assistantMessage(panex::PanexJSON::Array content);

    std::string path_;
    std::string cwd_;
    std::string sessionId_;
    std::string lastUuid_;
    std::FILE* file_ = nullptr;
};

/// A random version-4 UUID in lower case.
std::string randomUUID();

} // namespace panexsim
