/*
 * Passes text to the composer registered for a pane and keeps that registry up to date as
 * composers appear, leave or change panes. Entries are compared by controller identity, so one
 * composer cannot remove another's.
 */
#include "app/fleet/drafts/ComposerInsertionController.hpp"

namespace tolvan {

void ComposerInsertionController::insert(const std::string& text) {
    // Raised before the callback, so a change handler that runs during it sees isInserting() as
    // true.
    inserting_ = true;
    if (insertText)
        insertText(text);
    inserting_ = false;
}

void ComposerRegistry::enter(ComposerInsertions& registry, const AgentRef& ref,
                             const std::shared_ptr<ComposerInsertionController>& controller) {
    registry[ref] = controller;
}

void ComposerRegistry::leave(ComposerInsertions& registry, const AgentRef& ref,
                             const std::shared_ptr<ComposerInsertionController>& controller) {
    auto found = registry.find(ref);
    if (found != registry.end() && found->second == controller)
        registry.erase(found);
}

void ComposerRegistry::move(ComposerInsertions& registry, const std::optional<AgentRef>& from,
                            const std::optional<AgentRef>& to,
                            const std::shared_ptr<ComposerInsertionController>& controller) {
    // Re-entering the same pane would overwrite a composer that registered there later.
    if (from == to)
        return;
    if (from)
        leave(registry, *from, controller);
    if (to)
        enter(registry, *to, controller);
}

bool ComposerRegistry::insert(const ComposerInsertions& registry, const AgentRef& ref,
                              const std::string& text) {
    auto found = registry.find(ref);
    // A null controller counts as none. True means a composer was found, even if its insertText is
    // unset.
    if (found == registry.end() || !found->second)
        return false;
    found->second->insert(text);
    return true;
}

} // namespace tolvan
