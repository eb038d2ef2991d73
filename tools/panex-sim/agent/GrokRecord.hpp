#pragma once
// Writes a Grok session folder: home/.grok/sessions/<percent-encoded cwd>/<session id>/ holding
// chat_history.jsonl (one JSON object per line, appended and flushed as the scripted agent goes:
// user and assistant messages, tool calls with JSON-text arguments, tool results) and
// summary.json (title, branch, model, last activity).

#include "SessionRecord.hpp"

#include <cstdio>

namespace panexsim {

class GrokRecord final : public SessionRecord {
public:
    GrokRecord(const std::string& recordsHome, const std::string& cwd, std::string sessionId,
               std::string title);
    ~GrokRecord() override;
    GrokRecord(const GrokRecord&) = delete;
    GrokRecord& operator=(const GrokRecord&) = delete;

    /// The session folder.
    const std::string& path() const override { return directory_; }
    const std::string& sessionId() const override { return sessionId_; }
    void user(const std::string& text) override;
    void assistantText(const std::string& text) override;
    void apiError(const std::string& message) override;
    std::string toolUse(const std::string& name, const panex::PanexJSON& input) override;
    void toolResult(const std::string& toolUseId, const std::string& content,
                    bool isError) override;

    /// The folder name for a working directory: ASCII letters, digits and "-._~" kept, every
    /// other byte written as "%" and two upper-case hexadecimal digits.
    static std::string projectFolder(const std::string& cwd);
    /// Grok's name for a tool the scripts know by Claude Code's name (its question and plan
    /// tools are named in snake case).
    static std::string toolName(const std::string& name);

private:
    void write(panex::PanexJSON::Object record);
    void writeSummary();

    std::string directory_;
    std::string sessionId_;
    std::string title_;
    int calls_ = 0;
    std::FILE* file_ = nullptr;
};

} // namespace panexsim
