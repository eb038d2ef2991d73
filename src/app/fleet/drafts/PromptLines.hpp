#pragma once
// Each pane's composer draft and the agent's own prompt line kept in step with it: the draft
// texts, when text was last typed, what the app believes stands in the agent's prompt line, the
// exact prompt editors the daemons describe, the error shown under a composer, and the composers
// on screen that other views put text into. The composer, the library, the review and the
// conversation's message actions all edit drafts through here; the sends, the prompt mirror and
// the review requests are their features' controllers'.
//
// Typing goes through the fleet's command road, so each edit is journalled once and a resend
// after a reconnect is a duplicate the daemon does not type again.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/drafts/ComposerInsertionController.hpp"
#include "app/fleet/drafts/DraftStore.hpp"
#include "core/editor/ExactPromptEditors.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tolvan {

class Fleet;
class MainQueue;

class PromptLines {
public:
    PromptLines(Fleet& fleet, std::shared_ptr<MainQueue> main);
    PromptLines(const PromptLines&) = delete;
    PromptLines& operator=(const PromptLines&) = delete;

    /// Every pane's composer draft.
    DraftStore drafts;
    /// Stores the pane's draft (nothing: none); notifies when it differs.
    void setDraft(const AgentRef& ref, std::optional<Draft> draft);
    /// The draft's text becomes `text`, keeping its files; notifies when it differs.
    void setDraftText(const AgentRef& ref, const std::string& text);
    /// Records the pane's new draft text and carries it into the agent's prompt line: as an exact
    /// edit while an editor is open or opening, else as keystrokes when the pane is mirrored.
    void editDraft(const AgentRef& ref, const std::string& text);

    const std::map<AgentRef, std::string>& messageErrors() const { return messageErrors_; }
    /// Shows the text under the pane's composer (nothing clears it).
    void setMessageError(const AgentRef& ref, std::optional<std::string> text);

    /// When text was last typed or sent into each pane.
    std::map<AgentRef, Date> lastTyped;
    /// Panes whose draft may differ from what the agent's prompt line holds.
    std::set<AgentRef> unconfirmedPromptDrafts;
    /// Panes whose draft was written for the prompt of an earlier life of the pane's agent (it
    /// started over, or another agent runs there now): the draft stays in the composer, but is
    /// never typed into the new prompt, nor replaced by it, until it is sent or emptied.
    std::set<AgentRef> draftsOfEarlierLives;
    /// The pane's agent started over: what the app knew of its prompt line is forgotten, and a
    /// draft it holds is one of an earlier life.
    void paneStartedOver(const AgentRef& ref);
    /// What the app believes stands in each agent's own prompt line.
    std::map<AgentRef, std::string> promptInPanex;
    /// Each pane's open exact prompt editor as its daemon last described it.
    std::map<AgentRef, ExactPromptEditorSnapshot> exactPromptEditors;
    /// Panes with a begin-editor command in flight.
    std::set<AgentRef> startingExactEditors;
    /// The composers on screen, through which other views put text at a pane's caret.
    ComposerInsertions composerInsertions;
    /// The pane whose composer opened the saved library, where its prompts are inserted; none
    /// while the library was opened from the window (it inserts into the selected pane).
    std::optional<AgentRef> libraryInsertTarget;

private:
    Fleet& fleet_;
    std::map<AgentRef, std::string> messageErrors_;
};

} // namespace tolvan
