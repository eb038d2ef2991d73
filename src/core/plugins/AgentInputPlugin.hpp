#pragma once
// An agent kind's prompt box: reading what is typed in it, comparing it with what was typed,
// the keystrokes from one text to another, how a message with attachments is submitted, and
// what a message does to the conversation. The defaults serve agents without a plugin.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

/// Type the text into the pane literally, without submitting it.
struct AgentInputText {
    std::string text;
    bool operator==(const AgentInputText&) const = default;
};
/// Submit the text to the agent as a prompt.
struct AgentInputPrompt {
    std::string text;
    bool operator==(const AgentInputPrompt&) const = default;
};
/// Wait this many seconds before the next step.
struct AgentInputPause {
    double seconds = 0;
    bool operator==(const AgentInputPause&) const = default;
};

/// One step of submitting a message; a submission is a list of them, performed in order.
struct AgentInputStep {
    std::variant<AgentInputText, AgentInputPrompt, AgentInputPause> value;
    bool operator==(const AgentInputStep&) const = default;
};

/// Reads and rewrites an agent kind's prompt box. Called concurrently from several threads.
class AgentInputPlugin {
public:
    virtual ~AgentInputPlugin() = default;
    virtual std::string agentName() const = 0;
    /// The text typed in the prompt box (the screen may carry escape sequences), or nothing
    /// when no prompt box is recognised. Nothing by default.
    virtual std::optional<std::string> readPrompt(const std::string& screen) const;
    /// Whether readPrompt recognises this kind's prompt box at all (false by default: nothing
    /// it gives says whether the box is drawn).
    virtual bool readsPrompt() const { return false; }
    /// Whether the prompt box (as readPrompt gave it) shows exactly `typed`. By default the
    /// texts match with trailing empty lines dropped.
    virtual bool shows(const std::string& prompt, const std::string& typed) const;
    /// The keystroke text that turns `from` into `to`; by default deletes and the new tail, line
    /// breaks typed as line feeds.
    virtual std::string keystrokes(const std::string& from, const std::string& to) const;
    /// The steps that submit a message; by default one prompt of the text and the paths.
    virtual std::vector<AgentInputStep> submission(const std::string& text,
                                                   const std::vector<std::string>& paths,
                                                   bool isBlocked) const;
    /// Whether submitting the message starts a new conversation; false by default.
    virtual bool startsNewConversation(const std::string& text) const;
    /// Whether the message will appear in the record as user input; true by default.
    virtual bool waitsForRecordedInput(const std::string& text, bool hasAttachments) const;

    // The defaults, for callers with no plugin for an agent.
    static bool defaultShows(const std::string& prompt, const std::string& typed);
    static std::string defaultKeystrokes(const std::string& from, const std::string& to);
    static std::vector<AgentInputStep> defaultSubmission(const std::string& text,
                                                         const std::vector<std::string>& paths);
};

} // namespace tolvan
