#pragma once
// The scripted agent's side of its pane: raw keyboard input decoded into keys, and a screen
// drawn whole on every change in the style of a coding agent's terminal interface.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace panexsim {

struct Key {
    enum class Kind { text, enter, newline, up, down, escape, backspace, interrupt, other };
    Kind kind = Kind::other;
    std::string text; // for text: the typed characters
};

class AgentTerminal {
public:
    /// Puts standard input into raw mode (restored by the destructor). With PANEX_SIM_INPUT_LOG
    /// naming a folder, every byte read is also appended to "<folder>/<pane id>.input", and every
    /// key taken, with what the agent showed as it took it, to "<folder>/<pane id>.keys" (one JSON
    /// object a line: {"at": place, "key": kind, "text": typed}; see setPlace and note).
    AgentTerminal();
    ~AgentTerminal();
    AgentTerminal(const AgentTerminal&) = delete;
    AgentTerminal& operator=(const AgentTerminal&) = delete;

    /// The next key within `timeoutMs`, or nothing. Throws std::runtime_error when input ends.
    std::optional<Key> nextKey(int timeoutMs);
    /// What the agent shows from now on, as the key log names it for each key taken: "prompt",
    /// "working", "question <header>", "permission <tool>", "plan", "confirm".
    void setPlace(std::string place) { place_ = std::move(place); }
    /// A line of its own in the key log ({"note": text}), such as the start of a run.
    void note(const std::string& text);
    int rows() const;
    int cols() const;
    void write(const std::string& bytes);
    /// Draws a whole screen, unless it is the screen already shown at the same size: an agent
    /// that waits redraws on every tick, and a terminal that did not change prints nothing.
    void writeScreen(const std::string& screen);
    void setTitle(const std::string& title);
    /// From here on everything is written `bytes` at a time with a pause between, as output
    /// reaches a multiplexer in pieces (each its own frame); 0 bytes writes all at once.
    void writeInPieces(std::size_t bytes, std::chrono::microseconds pause);

private:
    bool fill(int timeoutMs);
    void send(const std::string& bytes);
    void logKey(const Key& key);
    std::string pending_;
    std::string screen_; // the last screen drawn, until anything else is written
    int screenRows_ = 0;
    int screenCols_ = 0;
    bool raw_ = false;
    std::string title_;
    int inputLog_ = -1;
    int keyLog_ = -1;
    std::string place_ = "starting";
    std::size_t piece_ = 0;
    std::chrono::microseconds piecePause_{0};
};

/// What the scripted agent shows: the conversation so far, an activity line while it works,
/// and at the bottom either the prompt box or a menu panel.
struct AgentView {
    std::vector<std::string> history;
    std::optional<std::string> activity;
    /// Lines drawn under the activity line while it shows, as Claude Code draws a tip
    /// ("  ⎿  Tip: …") or its todo list ("  ⎿  ☐ …") under its working indicator.
    std::vector<std::string> underActivity;
    std::vector<std::string> panel; // empty: the prompt box
    std::string input;              // text in the prompt box
    std::string suggestion;         // shown faint in the empty prompt box, as a hint
    bool grok = false;              // Grok's look: a rounded input box

    /// Draws the whole screen for the terminal's current size.
    void draw(AgentTerminal& terminal) const;
};

/// The milliseconds left until `end`, at most `frame` and at least 0: how long a working
/// agent may wait for a key before it draws its next frame.
int millisecondsUntil(std::chrono::steady_clock::time_point end, int frame);

/// Removes the last UTF-8 character of `text`; nothing when it is empty.
void dropLastCharacter(std::string& text);

/// Applies a key typed into a prompt box to its text: typed text and newlines are added,
/// backspace drops the last character and an interrupt empties the box; other keys do nothing.
void editPromptText(std::string& input, const Key& key);

/// Number of display cells of a UTF-8 text, as the pane's grid gives them (two for a wide
/// character, none for a combining mark; escape sequences count 0).
int displayWidth(const std::string& text);

} // namespace panexsim
