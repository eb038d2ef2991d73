#pragma once
// Delivering a user's answer to an attention item into an agent's pane by keystrokes and text.
// A plugin works only through a transport bound to one pane, and reports what it did; refusals
// are results with a message for the user, while transport failures are thrown.

#include "agentkit/Pending.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

/// The answer to deliver and what is known about the item and the pane.
struct AgentAnswerContext {
    /// The option the user picked, by label or number as the user gave it.
    std::optional<std::string> choice;
    /// Free text the user typed.
    std::optional<std::string> text;
    /// The scope the user chose for a permission-like answer.
    std::optional<MenuSelectionScope> selectionScope;
    /// The item answered is a finished turn.
    bool isFinished = false;
    /// The item answered is an agent still asking on an idle screen.
    bool isAsking = false;
    /// The multiplexer reports the agent as blocked, waiting for the user.
    bool isBlocked = false;
    /// The question being answered: the first pending question of the item.
    std::optional<Question> question;
    /// Every question pending in the pane's current items, in item order.
    std::vector<Question> pendingQuestions;

    bool operator==(const AgentAnswerContext&) const = default;
};

/// Nothing (more) was sent; `message` tells the user why. `stale`: the pane no longer asks what
/// the user answered (it moved on to another question), which the user is told as such.
struct AgentAnswerRejected {
    std::string message;
    bool stale = false;
    bool operator==(const AgentAnswerRejected&) const = default;
};
/// Input was sent. `method` says how ("prompt", "text", "menu 2", ...); `observesItemChange`
/// says whether the answered item is expected to change or vanish as a result.
struct AgentAnswerSubmitted {
    std::string method;
    bool observesItemChange = false;
    bool operator==(const AgentAnswerSubmitted&) const = default;
};

/// What an answer plugin did.
struct AgentAnswerSubmission {
    std::variant<AgentAnswerRejected, AgentAnswerSubmitted> value;

    static AgentAnswerSubmission rejected(std::string message) {
        return {AgentAnswerRejected{std::move(message)}};
    }
    /// Refused because the pane asks something else now than the item answered.
    static AgentAnswerSubmission stale() {
        return {AgentAnswerRejected{"The question changed. Review it before answering.", true}};
    }
    static AgentAnswerSubmission submitted(std::string method, bool observesItemChange) {
        return {AgentAnswerSubmitted{std::move(method), observesItemChange}};
    }
    bool isRejected() const { return std::holds_alternative<AgentAnswerRejected>(value); }

    bool operator==(const AgentAnswerSubmission&) const = default;
};

/// A handle on one pane: reads its screen, sends keys, text and prompts, and waits. Every
/// operation but pause throws on failure; keys already sent stay sent. Implementations add
/// `using AgentAnswerTransport::readScreen;` so that the short form stays visible.
class AgentAnswerTransport {
public:
    virtual ~AgentAnswerTransport() = default;
    /// The pane's text from `source` ("visible": the visible screen), at most `lines` lines, in
    /// `format` (absent: plain text).
    virtual std::string readScreen(const std::string& source, int lines,
                                   const std::optional<std::string>& format) = 0;
    /// Sends key names in the multiplexer's notation ("enter", "alt+up", "2"), in order.
    virtual void sendKeys(const std::vector<std::string>& keys) = 0;
    /// Types the text literally, without submitting it.
    virtual void sendText(const std::string& text) = 0;
    /// Submits the text to the agent as a prompt (typed and sent in one request).
    virtual void prompt(const std::string& text) = 0;
    /// Waits that many seconds; never fails.
    virtual void pause(double seconds) = 0;
    /// Whether the agent still waits on the very item being answered, as its status and record
    /// tell now (false when that cannot be told). Asked before typing into a menu that was not
    /// yet drawn when the answer came: the user may have answered it in the terminal meanwhile,
    /// and the agent's next question may offer the same labels.
    virtual bool stillAsks() = 0;

    /// The visible screen, last 60 lines, plain text.
    std::string readScreen() { return readScreen("visible", 60, std::nullopt); }
};

/// Answers an agent kind's questions, plans and menus. One answer per pane at a time; answers
/// for different panes may run concurrently.
class AgentAnswerPlugin {
public:
    virtual ~AgentAnswerPlugin() = default;
    virtual std::string agentName() const = 0;
    /// Delivers the answer; the transport's errors pass through.
    virtual AgentAnswerSubmission answer(const AgentAnswerContext& context,
                                         AgentAnswerTransport& transport) const = 0;
};

} // namespace tolvan
