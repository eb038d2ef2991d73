#pragma once
// The hook through which other views (the saved library, a message's "reply" action) put text at
// the caret of a pane's composer. Each composer on screen registers its controller in the fleet
// under its pane; the editor sets `insertText`. A composer leaving the screen removes only its own
// entry, so a second composer of the same pane that registered later stays reachable.
//
// Threads: main thread only.

#include "app/fleet/FleetTypes.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tolvan {

class ComposerInsertionController {
public:
    /// Set by the editor: puts the text at its caret, replacing the selection.
    std::function<void(const std::string&)> insertText;
    /// True only while an insertion runs (the editor's change handler tells it from typing).
    bool isInserting() const { return inserting_; }
    /// Runs `insertText` with the text when it is set; nothing otherwise.
    void insert(const std::string& text);

private:
    bool inserting_ = false;
};

/// The composers on screen, by pane.
using ComposerInsertions = std::map<AgentRef, std::shared_ptr<ComposerInsertionController>>;

namespace ComposerRegistry {
/// Registers `controller` as the pane's composer, replacing an earlier entry.
void enter(ComposerInsertions& registry, const AgentRef& ref,
           const std::shared_ptr<ComposerInsertionController>& controller);
/// Removes the pane's entry, but only when it is `controller`.
void leave(ComposerInsertions& registry, const AgentRef& ref,
           const std::shared_ptr<ComposerInsertionController>& controller);
/// Moves a composer from one pane to another (either may be none).
void move(ComposerInsertions& registry, const std::optional<AgentRef>& from,
          const std::optional<AgentRef>& to,
          const std::shared_ptr<ComposerInsertionController>& controller);
/// Puts the text into the pane's registered composer; false when none is registered.
bool insert(const ComposerInsertions& registry, const AgentRef& ref, const std::string& text);
} // namespace ComposerRegistry

} // namespace tolvan
