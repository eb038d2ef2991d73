// The conversation archive's keeper: restores the archived logs at launch, and saves the panes
// shown most recently on a timer whenever a conversation changed.

#include "app/conversation/ConversationController.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tolvan {

namespace conversationsaver {

/// How many panes' conversations the archive keeps.
constexpr std::size_t keptPanes = 30;

/// Ticks the saver every `saveInterval` until the fleet is gone or a newer saver started.
void schedule(Fleet& fleet, long saver) {
    fleet.mainQueue()->postAfter(fleet.keptConversations.saveInterval,
                                 [owner = &fleet, alive = fleet.alive(), saver] {
                                     if (!alive.lock() || saver != owner->keptConversations.saver)
                                         return;
                                     ConversationController(*owner).saveChangedConversations();
                                     schedule(*owner, saver);
                                 });
}

} // namespace conversationsaver

std::optional<ConversationArchive> ConversationController::conversationArchive() const {
    const std::optional<std::string>& folder = fleet_.keptConversations.archiveFolder;
    return folder ? std::optional<ConversationArchive>(ConversationArchive(*folder)) : std::nullopt;
}

void ConversationController::keepConversations(const std::optional<std::string>& folder) {
    KeptConversations& kept = fleet_.keptConversations;
    const TolvanConfig& config = fleet_.config();
    ConversationArchive archive =
        folder ? ConversationArchive(*folder) : ConversationArchive::beside(config.path);
    kept.archiveFolder = archive.folder();
    kept.written.clear();
    ConversationLog::ToolMode mode =
        ConversationLog::toolModeSetting(config["conversation.tool_calls"]);
    std::int64_t capacity = ConversationLog::capacityFor(fleet_.pushes.conversationMaxEntries());
    for (const ConversationArchive::Saved& saved : archive.load()) {
        AgentRef ref{saved.machine, saved.pane};
        // A pane whose conversation arrived before the archive was read keeps it (and its file
        // is written again with it).
        Conversations::Box& box = fleet_.conversations.box(ref);
        if (!box.log) {
            fleet_.conversations.setLog(
                ConversationLog(saved.transcript, saved.epoch, mode, capacity), ref);
            kept.written.insert_or_assign(ref,
                                          KeptConversations::Written{box.revision, saved.heights});
        }
        kept.rowHeights.restore(saved.heights);
        kept.shownAt[ref] = Date::min();
    }
    kept.savedChanges = -1;
    conversationsaver::schedule(fleet_, ++kept.saver);
}

void ConversationController::saveChangedConversations() {
    KeptConversations& kept = fleet_.keptConversations;
    std::int64_t changes = fleet_.conversations.changes();
    if (changes != kept.savedChanges)
        saveConversations();
    kept.savedChanges = changes;
}

void ConversationController::saveConversations() {
    fleet_.prompts.drafts.flush();
    std::optional<ConversationArchive> archive = conversationArchive();
    if (!archive)
        return;
    KeptConversations& kept = fleet_.keptConversations;
    std::vector<std::pair<AgentRef, Date>> shown(kept.shownAt.begin(), kept.shownAt.end());
    // Newest first; equal times keep the map's order so the same panes are kept every time.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (shown.size() > conversationsaver::keptPanes)
        shown.resize(conversationsaver::keptPanes);
    // Only the panes whose log or heights differ from what their files hold are encoded and
    // written: a change of one conversation costs that conversation.
    std::vector<ConversationArchive::Saved> changed;
    std::set<std::string> unchanged;
    std::map<AgentRef, KeptConversations::Written> written;
    for (const auto& [ref, at] : shown) {
        const Conversations::Box* box = fleet_.conversations.find(ref);
        if (!box || !box->log)
            continue;
        std::vector<RowHeightStore::Saved> heights =
            kept.rowHeights.selection(box->log->fingerprints);
        auto was = kept.written.find(ref);
        if (was != kept.written.end() && was->second.revision == box->revision &&
            was->second.heights == heights) {
            unchanged.insert(ConversationArchive::fileName(ref.machine, ref.pane));
            written.insert(*was);
            continue;
        }
        changed.push_back({1, ref.machine, ref.pane, box->log->epoch, box->log->transcript(),
                           std::move(heights)});
    }
    std::set<std::string> wrote = archive->save(changed, std::move(unchanged));
    for (ConversationArchive::Saved& one : changed)
        if (wrote.contains(ConversationArchive::fileName(one.machine, one.pane))) {
            AgentRef ref{one.machine, one.pane};
            written.insert_or_assign(
                ref, KeptConversations::Written{fleet_.conversations.find(ref)->revision,
                                                std::move(one.heights)});
        }
    kept.written = std::move(written);
}

} // namespace tolvan
