#pragma once
// The session record a scripted agent writes, whatever agent it plays: Claude Code's JSONL file
// or Grok's session folder (chat_history.jsonl and summary.json).

#include "panexkit/PanexJSON.hpp"

#include <memory>
#include <string>

namespace panexsim {

class SessionRecord {
public:
    virtual ~SessionRecord() = default;
    /// What the agent reports to the multiplexer as its session path.
    virtual const std::string& path() const = 0;
    virtual const std::string& sessionId() const = 0;
    virtual void user(const std::string& text) = 0;
    virtual void assistantText(const std::string& text) = 0;
    virtual void apiError(const std::string& message) = 0;
    /// Writes a tool call; returns its id.
    virtual std::string toolUse(const std::string& name, const panex::PanexJSON& input) = 0;
    virtual void toolResult(const std::string& toolUseId, const std::string& content,
                            bool isError) = 0;
    /// A prompt sent with what the user's editor selected; without a form of its own, the
    /// prompt alone.
    virtual void userWithSelection(const std::string& text, const std::string& selection) {
        (void)selection;
        user(text);
    }
    /// A local slash command and what it printed (terminal codes included); without a form of
    /// its own, nothing.
    virtual void localCommand(const std::string& name, const std::string& args,
                              const std::string& output) {
        (void)name, (void)args, (void)output;
    }
    /// The user interrupted the turn (`toolUseId` names the call it stopped, or is empty);
    /// without a form of its own, nothing.
    virtual void interrupted(const std::string& toolUseId) { (void)toolUseId; }
};

/// The record for `agent` ("grok" writes Grok's session folder, every other agent Claude Code's
/// record) under `recordsHome` for the working directory `cwd`.
std::unique_ptr<SessionRecord> makeSessionRecord(const std::string& agent,
                                                 const std::string& recordsHome,
                                                 const std::string& cwd, std::string sessionId,
                                                 const std::string& title);

} // namespace panexsim
